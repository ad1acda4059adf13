// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplyComposer.h"

#include "Fields.h"
#include "Layouts.h"
#include "ReplySender.h"
#include "ScrollBarMirror.h"
#include "Theme.h"
#include "ThemedButton.h"
#include "UiFonts.h"
#include "ViewerHost.h"
#include "WindowPlacement.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>
#include <system_error>
#include <thread>

// Builds the form for answering a message and carries a reply from the typed text to its reported
// outcome. Showing it fills the text area with the quoted original; sending checks the fields,
// hands copies to a detached worker thread and returns while that runs. The worker touches no
// widget: it posts one task to the host's UI queue. That task goes to a member handler while the
// viewer is open, else to code that needs only the host and copied values. The surrounding window
// is reached through the callbacks given here.
ReplyComposer::ReplyComposer(QWidget* parent, ViewerHost& host, EmailRecord record, Account account,
                             ItemRef item, Callbacks callbacks)
    : QWidget(parent),
      host_(host),
      record_(std::move(record)),
      account_(std::move(account)),
      item_(std::move(item)),
      callbacks_(std::move(callbacks)) {
  set_background(this, THEME.bg_surface);
  auto* column = vbox(this, {10, 5, 10, 5});
  auto* title = themed_label(QStringLiteral("↩️ Reply"), this, 10, true, THEME.text_dark);
  column->addWidget(title, 0, Qt::AlignLeft);
  add_with_margin(column, build_address_rows(), {0, 2, 0, 5});
  column->addWidget(build_writing_area(), 1);
}

QWidget* ReplyComposer::build_writing_area() {
  auto* area = new QWidget(this);
  auto* row = hbox(area);
  auto* left = new QWidget(area);
  auto* column = vbox(left);
  reply_text = themed_text_area(left, 6, QStringLiteral("Reply text"));
  // The stretch gives all spare height to the text; the button row below keeps its natural height.
  column->addWidget(reply_text, 1);
  add_with_margin(column, build_button_row(), {0, 5, 0, 0});
  row->addWidget(left, 1);
  // The text's scroll bar runs down the block's right edge, beside the text and the buttons.
  auto* scroll_bar = new QScrollBar(Qt::Vertical, area);
  ScrollBarMirror::attach(reply_text, scroll_bar);
  row->addWidget(scroll_bar);
  return area;
}

QWidget* ReplyComposer::build_address_rows() {
  auto* rows = new QWidget(this);
  auto* column = vbox(rows);
  // Fills the given member pointer with the new entry and returns the row's layout, so that the
  // BCC row can take the Pick button and the hint after its entry.
  auto make_row = [&](const QString& name, QLineEdit*& entry) {
    auto* row = new QWidget(rows);
    auto* line = hbox(row, {0, 2, 0, 2});
    auto* caption = themed_label(name + QLatin1Char(':'), row, 9, true, THEME.text_dark);
    // Both captions get the width of six zeros in their own font, so the two entries start at the
    // same x whatever the caption says.
    caption->setFixedWidth(QFontMetrics(caption->font()).horizontalAdvance(QLatin1Char('0')) * 6);
    line->addWidget(caption);
    entry = themed_entry(row, name);
    auto* holder = new QWidget(row);
    hbox(holder, {5, 0, 5, 0})->addWidget(entry);
    line->addWidget(holder, 1);
    column->addWidget(row);
    return line;
  };
  make_row(QStringLiteral("To"), reply_to_entry);
  reply_to_entry->setText(_extract_reply_address(record_.from));
  QHBoxLayout* bcc_line = make_row(QStringLiteral("BCC"), bcc_entry);
  auto* pick = new ThemedButton(rows, {.text = QStringLiteral("📋 Pick"),
                                       .bg_color = QString(theme_str(THEME.btn_blue)),
                                       .command = [this] { callbacks_.pick_bcc(); },
                                       .width = 60,
                                       .height = 24,
                                       .font = ui_font(8)});
  add_with_margin(bcc_line, pick, {2, 0, 2, 0});
  auto* hint = themed_label(QStringLiteral("(comma-separated)"), rows, 8, false, THEME.text_muted);
  add_with_margin(bcc_line, hint, {5, 0, 5, 0});
  return rows;
}

QWidget* ReplyComposer::build_button_row() {
  auto* row_widget = new QWidget(this);
  auto* row = hbox(row_widget);
  send_btn = new ThemedButton(row_widget, {.text = QStringLiteral("📤 Send Reply"),
                                           .bg_color = QString(theme_str(THEME.btn_green)),
                                           .command = [this] { _send_reply(); },
                                           .width = 130,
                                           .height = 30,
                                           .font = ui_font(9, true)});
  add_with_margin(row, send_btn, {3, 0, 3, 0});
  auto* cancel = new ThemedButton(row_widget, {.text = QStringLiteral("Cancel"),
                                               .bg_color = QString(theme_str(THEME.btn_gray)),
                                               .command = [this] { _hide_reply(); },
                                               .width = 90,
                                               .height = 30});
  add_with_margin(row, cancel, {3, 0, 3, 0});
  row->addStretch(1);
  status_label = themed_label(QString(), row_widget, 9, false, THEME.text_muted);
  add_with_margin(row, status_label, {5, 0, 5, 0});
  return row_widget;
}

QString ReplyComposer::_extract_reply_address(const QString& from) {
  // The first "<" with something before the next ">".
  static const QRegularExpression bracketed(QStringLiteral("<([^>]+)>"));
  if (const QRegularExpressionMatch m = bracketed.match(from); m.hasMatch()) return m.captured(1);
  if (from.contains(QLatin1Char('@'))) return from.trimmed();
  // With neither brackets nor "@" the text is returned unchanged, so the user sees it in the To
  // entry and can correct it.
  return from;
}

// The three empty strings leave room above the quote for the answer. Joined by newlines, they put
// the "Original Message" line on the fourth line.
QString ReplyComposer::reply_template(const EmailRecord& record) {
  QStringList lines = {QString(),
                       QString(),
                       QString(),
                       QStringLiteral("--- Original Message ---"),
                       QStringLiteral("From: ") + record.from,
                       QStringLiteral("Date: ") + record.date,
                       QString(40, QChar(0x2500))};
  // Empty lines are kept and quoted too: "a\n\nb" becomes "> a", "> ", "> b". An empty body still
  // gives a single "> ".
  for (const QString& line : record.body.split(QLatin1Char('\n')))
    lines << QStringLiteral("> ") + line;
  return lines.join(QLatin1Char('\n'));
}

void ReplyComposer::_show_reply() {
  // A second press while the composer is up must do nothing: going on would replace what the user
  // has typed with a fresh template.
  if (reply_visible) return;
  reply_visible = true;
  callbacks_.show_block();
  // Each opening starts from the template, so a text left by an earlier Cancel is dropped. The To
  // and BCC entries keep what they held.
  reply_text->setPlainText(reply_template(record_));
  reply_text->moveCursor(QTextCursor::Start);
  reply_text->setFocus(Qt::OtherFocusReason);
  // Near the screen's bottom the window grows to show the composer and moves up. Where the
  // compositor alone places windows (Wayland) the window's place is unknown and cannot be
  // changed: it keeps its size, as growing could push its lower edge off the screen.
  QWidget* w = window();
  if (!can_place_windows()) return;
  if (const QScreen* screen = w->screen())
    if (const auto frame = grown_frame(w->frameGeometry(), screen->geometry().height())) {
      w->resize(frame->size());
      w->move(frame->topLeft());
    }
}

std::optional<QRect> ReplyComposer::grown_frame(const QRect& frame, int screen_height) {
  // Room is needed for 780 px with 40 px left below. On a screen 1080 high a top of 260 just fits
  // (260 + 780 = 1040) and nothing changes; a top of 261 makes the window move.
  if (frame.top() + 780 <= screen_height - 40) return std::nullopt;
  // The new top is 820 px above the screen's lower edge, 260 on a screen 1080 high. On a low one,
  // say 800, that would be -20, so 10 is taken to keep the title bar in reach.
  return QRect(frame.left(), std::max(10, screen_height - 820), 780, 780);
}

// The raw text marks each paragraph's end with U+2029; these are turned back into newlines, the
// form in which the template was set.
QString ReplyComposer::reply_text_as_written() const {
  // toPlainText() would turn non-breaking spaces into plain ones.
  return reply_text->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// Only hides the block: the entries keep their contents, and a send already under way goes on and
// still reports its outcome.
void ReplyComposer::_hide_reply() {
  if (!reply_visible) return;
  reply_visible = false;
  callbacks_.hide_block();
}

// Checks first, then sends. Every early return comes before the button, the status or the work in
// flight is touched, so a refused attempt leaves nothing to undo.
void ReplyComposer::_send_reply() {
  QWidget* owner = window();
  Dialogs& dialogs = host_.dialogs();
  const QString to = reply_to_entry->text().trimmed();
  // Trimming drops the blank lines at both ends, so a text of nothing but spaces and newlines
  // counts as empty below.
  const QString text = reply_text_as_written().trimmed();
  if (to.isEmpty()) {
    dialogs.show_warning(owner, QStringLiteral("Missing"),
                         QStringLiteral("Reply-to address is empty."));
    return;
  }
  const QStringList invalid = ReplySender::invalid_bcc_entries(bcc_entry->text());
  if (!invalid.isEmpty()) {
    dialogs.show_warning(
        owner, QStringLiteral("Invalid BCC"),
        QStringLiteral("Invalid email addresses:\n") + invalid.join(QStringLiteral(", ")));
    return;
  }
  if (text.isEmpty()) {
    dialogs.show_warning(owner, QStringLiteral("Missing"), QStringLiteral("Reply body is empty."));
    return;
  }
  if (account_.email.isEmpty() || account_.password.isEmpty()) {
    dialogs.show_error(owner, QStringLiteral("Error"),
                       QStringLiteral("Account credentials not found."));
    return;
  }
  const QStringList bcc = ReplySender::bcc_list(bcc_entry->text());

  // Stays disabled until an outcome handler sets it to Normal again, so one reply cannot be sent
  // twice by a second press.
  send_btn->set_state(ThemedButton::State::Disabled);
  status_label->setText(QStringLiteral("⏳ Sending..."));
  const ReplyMessage reply{.from = account_.email,
                           .to = to,
                           .subject = ReplyMessage::reply_subject(record_.subject),
                           .in_reply_to = record_.message_id,
                           .text = text};
  // Until its outcome is handled, closing the program asks first.
  WorkInFlight& in_flight = host_.work_in_flight();
  // Begun before the thread starts, so that the outcome's task has an entry to end. Each way out
  // below must end this id exactly once.
  const WorkInFlight::Id running = in_flight.begin(
      WorkInFlight::Kind::Send,
      QStringLiteral("Sending the reply \"%1\" to %2").arg(reply.subject, reply.to));
  // The worker holds copies only; its outcome comes back as a task on the UI thread, where the
  // viewer may be closed by then. The host outlives every task: its queue goes with it.
  auto open = [self = QPointer<ReplyComposer>(this)] {
    return self && self->callbacks_.viewer_open();
  };
  try {
    // The poster and settings are fetched here, on the UI thread. The worker merely passes the
    // host and composer pointers on to the tasks and never follows them itself.
    std::thread([poster = host_.ui_queue().poster(), settings = host_.smtp_settings(),
                 account = account_, reply, bcc, host = &host_, item = item_,
                 self = QPointer<ReplyComposer>(this), open, running] {
      // An exception leaving a thread's function would end the whole program, so a failed send is
      // turned into a task like the other outcomes.
      try {
        const SendOutcome outcome = ReplySender(settings).send(account, reply, bcc);
        if (outcome.all_accepted())
          poster.post(
              0, [host, item, self, open, running, id = reply.in_reply_to, n = int(bcc.size())] {
                // Ended before the outcome is shown, so the entry is already gone when a message
                // box opens. With the viewer closed, a full success is only marked in the list,
                // without a box.
                host->work_in_flight().end(running);
                if (open())
                  self->_on_send_success(n);
                else if (!id.isEmpty())
                  host->mark_as_replied(id, item);  // the reply went out: the list must say so
              });
        else
          poster.post(0, [host, item, self, open, running, id = reply.in_reply_to,
                          subject = reply.subject, to = reply.to, outcome] {
            // Subject, address and message id travel in the task as copies, because the composer
            // that held the record may no longer exist.
            host->work_in_flight().end(running);
            if (open())
              self->_on_send_partly_sent(outcome);
            else
              report_partly_sent_without_viewer(*host, {subject, to, id, item}, outcome);
          });
      } catch (const std::exception& e) {
        // The error text is copied into the task now: the exception is gone once this handler is
        // left, before the task runs.
        poster.post(0, [host, self, open, running, subject = reply.subject, to = reply.to,
                        error = QString::fromUtf8(e.what())] {
          host->work_in_flight().end(running);
          if (open())
            self->_on_send_error(error);
          else
            report_failure_without_viewer(*host, subject, to, error);
        });
      }
    }).detach();
  } catch (const std::system_error& e) {  // no thread to be had
    // Without a thread no task will ever arrive, so the entry is ended and the error shown right
    // here, which also enables the button again.
    in_flight.end(running);
    _on_send_error(QString::fromUtf8(e.what()));
  }
}

// Runs on the UI thread with the viewer open. The message box comes last, after the button, list
// and badge are up to date.
void ReplyComposer::_on_send_success(int bcc_count) {
  send_btn->set_state(ThemedButton::State::Normal);
  status_label->setText(QStringLiteral("✅ Sent!"));
  // A message without an id cannot be marked in the list; the badge in the viewer is shown all the
  // same.
  if (!record_.message_id.isEmpty()) host_.mark_as_replied(record_.message_id, item_);
  callbacks_.replied();
  QString text = QStringLiteral("Reply sent successfully! ✉️");
  if (bcc_count > 0)
    text += QStringLiteral("\n\n• To: 1 recipient\n• BCC: %1 recipient(s)").arg(bcc_count);
  host_.dialogs().show_info(window(), QStringLiteral("Success"), text);
}

void ReplyComposer::report_failure_without_viewer(ViewerHost& host, const QString& subject,
                                                  const QString& to, const QString& error) {
  // The user may believe the reply went out: the main window tells which one did not.
  host.show_status(QStringLiteral("❌ The reply \"%1\" to %2 was not sent: %3")
                       .arg(subject, to, error.simplified()));
  host.dialogs().show_error(host.main_window(), QStringLiteral("Send Failed"),
                            QStringLiteral("Could not send the reply \"%1\" to %2:\n\n%3\n\nIts "
                                           "viewer had been closed, so its text is gone.")
                                .arg(subject, to, error));
}

void ReplyComposer::_on_send_partly_sent(const SendOutcome& outcome) {
  // Enabled again even after a partial success, so the user can correct the addresses and send
  // once more.
  send_btn->set_state(ThemedButton::State::Normal);
  status_label->setText(QStringLiteral("⚠️ Partly sent"));
  // Only the person answered makes it a reply; without them the composer keeps the text for
  // another try with the address put right.
  if (to_accepted(outcome)) {
    if (!record_.message_id.isEmpty()) host_.mark_as_replied(record_.message_id, item_);
    callbacks_.replied();
  }
  host_.dialogs().show_warning(window(), QStringLiteral("Reply Partly Sent"),
                               ReplySender::partly_sent_text(outcome, MAX_REFUSAL_LINES));
}

void ReplyComposer::report_partly_sent_without_viewer(ViewerHost& host, const SentReply& reply,
                                                      const SendOutcome& outcome) {
  // As with an open viewer, the original counts as replied only if the To address was accepted;
  // refused BCC addresses do not matter for that.
  if (to_accepted(outcome) && !reply.message_id.isEmpty())
    host.mark_as_replied(reply.message_id, reply.item);
  host.show_status(
      QStringLiteral("⚠️ The reply \"%1\" to %2 was partly sent").arg(reply.subject, reply.to));
  // Only the heading goes through arg(); the outcome's text is appended afterwards, so percent
  // signs in it stay untouched.
  host.dialogs().show_warning(
      host.main_window(), QStringLiteral("Reply Partly Sent"),
      QStringLiteral("The reply \"%1\" to %2, whose viewer had been closed:\n\n")
              .arg(reply.subject, reply.to) +
          ReplySender::partly_sent_text(outcome, MAX_REFUSAL_LINES));
}

// Reached from the worker's task and directly when no thread could start. Text and addresses are
// left alone, so the user can try again.
void ReplyComposer::_on_send_error(const QString& error) {
  send_btn->set_state(ThemedButton::State::Normal);
  status_label->setText(QStringLiteral("❌ Failed"));
  host_.dialogs().show_error(window(), QStringLiteral("Send Failed"),
                             QStringLiteral("Could not send reply:\n\n") + error);
}
