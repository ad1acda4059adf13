// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmailViewerWindow.h"

#include "BccPicker.h"
#include "EvenSurplusColumn.h"
#include "Fields.h"
#include "Layouts.h"
#include "ReplyComposer.h"
#include "Theme.h"
#include "ThemedButton.h"
#include "UiFonts.h"
#include "ViewerHost.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

EmailViewerWindow::EmailViewerWindow(QWidget* parent, EmailRecord record, Account account,
                                     ViewerHost& host, ItemRef item)
    : QWidget(parent, Qt::Window),
      email_data(std::move(record)),
      account_data(std::move(account)),
      iid(std::move(item)),
      host_(host) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);  // the main window alone ends the program
  set_background(this, THEME.bg_surface);
  // "[*]" would stand for the window's modified mark.
  setWindowTitle(
      QStringLiteral("📧 ") +
      QString(email_data.subject).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
  resize(780, 700);
  setMinimumSize(550, 450);
  _build_ui();
}

void EmailViewerWindow::_build_ui() {
  auto* column = vbox(this);
  column->addWidget(build_header());
  column->addWidget(build_toolbar());
  QWidget* body = build_body();
  composer_block_ = new QWidget(this);
  composer = new ReplyComposer(composer_block_, host_, email_data, account_data, iid,
                               {.show_block = [this] { composer_block_->show(); },
                                .hide_block = [this] { composer_block_->hide(); },
                                .replied = [this] { show_replied_badge(); },
                                .pick_bcc = [this] { _pick_bcc_accounts(); },
                                .viewer_open = [this] { return !closing_; }});
  vbox(composer_block_, {0, 0, 0, 5})->addWidget(composer);
  composer_block_->hide();
  // Shown, the body and the composer share the height beyond their natural sizes equally.
  column->addWidget(new EvenSurplusColumn(this, body, composer_block_), 1);
}

namespace {

// A dialog of `window` that is up: owned by it or by anything inside it, however deep.
QDialog* open_dialog_of(const QWidget* window) {
  for (QDialog* dialog : window->findChildren<QDialog*>())
    if (dialog->isVisible()) return dialog;
  return nullptr;
}

}  // namespace

void EmailViewerWindow::closeEvent(QCloseEvent* event) {
  // While a dialog of this window is up, only the window system asks to close it (the window's
  // own closes wait for its dialogs: close_when_free). On X11 Qt drops that request for a window
  // that a modal dialog blocks; Qt 6.4's Wayland plugin passes the compositor's on, and closing
  // would delete the dialog under its event loop. The window stays, as on X11.
  if (open_dialog_of(this)) {
    event->ignore();
    return;
  }
  closing_ = true;  // deleted later: outcomes arriving meanwhile are not for this window
  QWidget::closeEvent(event);
}

QWidget* EmailViewerWindow::build_header() {
  auto* block = new QWidget(this);
  set_background(block, THEME.bg_dark);
  auto* grid = new QGridLayout(block);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setSpacing(0);
  const std::pair<QString, QString> rows[] = {
      {QStringLiteral("From:"), email_data.from},
      {QStringLiteral("To:"), account_data.email},
      {QStringLiteral("Date:"), email_data.date},
      {QStringLiteral("Subject:"), email_data.subject},
  };
  int r = 0;
  for (const auto& [name, value] : rows) {
    auto* caption = new QLabel(name, block);
    caption->setFont(ui_font(9, true));
    caption->setStyleSheet(
        QStringLiteral("color: %1; padding-right: 8px;").arg(theme_str(THEME.accent)));
    grid->addWidget(caption, r, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* shown = new QLabel(value, block);
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(ui_font(9));
    shown->setStyleSheet(QStringLiteral("color: %1;").arg(theme_str(THEME.text_light)));
    shown->setWordWrap(true);
    shown->setMaximumWidth(HEADER_WRAP);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A screen reader reads the value as its own text, labelled by its caption.
    caption->setBuddy(shown);
    shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label fills its cell up to 620 px, wrapping at that width, and stands at the cell's
    // left: alone in a cell wider than it may be, a label would stand in the cell's middle. It
    // stays a sibling of its caption, which labels it for a screen reader.
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(shown, 1);
    line->addStretch(0);
    grid->addLayout(line, r, 1);
    ++r;
  }
  grid->setColumnStretch(1, 1);
  replied_label = new QLabel(block);
  replied_label->setFont(ui_font(11, true));
  replied_label->setAlignment(Qt::AlignCenter);
  replied_label->setStyleSheet(
      QStringLiteral("color: %1; background: %1; padding: 2px 8px;").arg(theme_str(THEME.bg_dark)));
  auto* badge_holder = new QWidget(block);
  hbox(badge_holder, {10, 0, 0, 0})->addWidget(replied_label);
  grid->addWidget(badge_holder, 0, 2, 2, 1, Qt::AlignRight | Qt::AlignTop);
  if (!email_data.message_id.isEmpty() && host_.is_replied(email_data.message_id))
    show_replied_badge();
  return block;
}

void EmailViewerWindow::show_replied_badge() {
  replied_label->setText(QStringLiteral("  (R) Replied  "));
  replied_label->setStyleSheet(
      QStringLiteral("color: #ffffff; background: #3b9ae1; padding: 2px 8px;"));
}

QWidget* EmailViewerWindow::build_toolbar() {
  auto* bar = new QWidget(this);
  set_background(bar, THEME.toolbar_bg);
  auto* row = hbox(bar, {10, 6, 10, 6});
  auto add = [&](const QString& text, std::string_view colour, int width,
                 std::function<void()> run) {
    auto* b = new ThemedButton(bar, {.text = text,
                                     .bg_color = QString(theme_str(colour)),
                                     .command = std::move(run),
                                     .width = width,
                                     .height = 28});
    buttons_ << b;
    return b;
  };
  add_with_margin(
      row, add(QStringLiteral("↩️ Reply"), THEME.btn_blue, 100, [this] { _show_reply(); }),
      {3, 0, 3, 0});
  add_with_margin(row, add(QStringLiteral("📋 Copy"), THEME.btn_gray, 90, [this] { _copy_body(); }),
                  {3, 0, 3, 0});
  add_with_margin(
      row, add(QStringLiteral("🗑 Delete"), THEME.btn_red, 100, [this] { _delete_email(); }),
      {3, 0, 3, 0});
  row->addStretch(1);
  toolbar_status = new QLabel(bar);
  toolbar_status->setFont(ui_font(9));
  toolbar_status->setStyleSheet(QStringLiteral("color: %1;").arg(theme_str(THEME.accent)));
  add_with_margin(row, toolbar_status, {10, 0, 10, 0});
  add_with_margin(row, add(QStringLiteral("❌ Close"), THEME.btn_red, 90, [this] { close(); }),
                  {3, 0, 3, 0});
  return bar;
}

QWidget* EmailViewerWindow::build_body() {
  auto* block = new QWidget(this);
  set_background(block, THEME.bg_surface);
  auto* column = vbox(block, {10, 5, 10, 5});
  auto* title = new QLabel(QStringLiteral("📄 Email Body"), block);
  title->setFont(ui_font(10, true));
  title->setStyleSheet(QStringLiteral("color: %1;").arg(theme_str(THEME.text_dark)));
  column->addWidget(title, 0, Qt::AlignLeft);
  body_text = themed_text_area(block, 12, QStringLiteral("Email body"));
  body_text->setPlainText(email_data.body);
  body_text->setReadOnly(true);
  body_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(body_text, 1);
  return block;
}

ThemedButton* EmailViewerWindow::button(const QString& label) const {
  for (ThemedButton* b : buttons_)
    if (b->text() == label) return b;
  return nullptr;
}

void EmailViewerWindow::_copy_body() {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(email_data.body);
  toolbar_status->setText(QStringLiteral("✅ Copied!"));
  // Each press has its own timer; the window may be gone when it fires.
  host_.ui_queue().post(2000, [self = QPointer<EmailViewerWindow>(this)] {
    if (self) self->toolbar_status->clear();
  });
}

void EmailViewerWindow::_delete_email() {
  if (iid.iid.isEmpty()) return;
  host_.delete_single_email(iid, email_data, account_data,
                            [self = QPointer<EmailViewerWindow>(this)](bool success) {
                              if (self)
                                self->_on_deleted(success);  // nothing for a window that is gone
                            });
}

void EmailViewerWindow::_on_deleted(bool success) {
  if (!success || closing_) return;  // the deletion has said why
  toolbar_status->setText(QStringLiteral("🗑 Deleted from server"));
  host_.ui_queue().post(1500,
                        [self = QPointer<EmailViewerWindow>(this)] { close_when_free(self); });
}

void EmailViewerWindow::close_when_free(const QPointer<EmailViewerWindow>& self) {
  if (!self || self->closing_) return;
  // A message box of this window waits in an event loop of its own, also under a question of
  // another window: closing now would delete the box under its feet. Try again once it is
  // answered or gone, from the queue, by when its event loop has returned.
  if (QDialog* dialog = open_dialog_of(self)) {
    // Also runs while this window deletes its children: it must not touch the window.
    auto retry = [self, queue = &self->host_.ui_queue()] {
      queue->post(0, [self] { close_when_free(self); });
    };
    QObject::connect(dialog, &QDialog::finished, self, retry, Qt::SingleShotConnection);
    QObject::connect(dialog, &QObject::destroyed, self, retry, Qt::SingleShotConnection);
    return;
  }
  self->close();
}

void EmailViewerWindow::_show_reply() { composer->_show_reply(); }
void EmailViewerWindow::_hide_reply() { composer->_hide_reply(); }

void EmailViewerWindow::_pick_bcc_accounts() {
  QStringList addresses;
  for (const Account& a : host_.get_all_accounts()) addresses << a.email;
  BccPicker::open_for(this, addresses, composer->bcc_entry);
}
