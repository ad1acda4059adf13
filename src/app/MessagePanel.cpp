// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessagePanel.h"

#include "Layouts.h"
#include "PanelTitle.h"
#include "SearchBox.h"
#include "Theme.h"
#include "UiFonts.h"

#include <QLabel>
#include <QProgressBar>

// Stacks a status row, a title row and the list area, and lets the list area take the spare
// height. The two build functions create their row's widgets and keep pointers to those the
// accessors hand out, so both must run before the accessors are of use. The panel holds no message
// data: the delete command is moved on into its button, and other code fills the status line,
// progress bar and list through the accessors.
MessagePanel::MessagePanel(std::function<void()> delete_selected_emails, QWidget* parent)
    : QWidget(parent) {
  set_background(this, THEME.bg_dark);
  auto* column = vbox(this, {2, 2, 2, 2});
  column->addWidget(build_status_row());
  column->addWidget(build_title_row(std::move(delete_selected_emails)));

  list_area_ = new QWidget(this);
  set_background(list_area_, THEME.bg_surface);
  // The empty layout is there so that a list added to it later fills the area.
  vbox(list_area_);
  column->addWidget(list_area_, 1);
}

QWidget* MessagePanel::build_status_row() {
  auto* status_row = new QWidget(this);
  auto* row = hbox(status_row, {10, 4, 10, 4});

  status_ = new QLabel(status_row);
  status_->setFont(ui_font(9));
  status_->setStyleSheet(QStringLiteral("color: %1;").arg(theme_str(THEME.accent)));
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Long texts must not widen the window.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The stretch gives the label all the width the progress bar leaves; with its size hint ignored,
  // it would otherwise have no claim to any.
  row->addWidget(status_, 1);

  progress_ = new QProgressBar(status_row);
  // A progress of 37.5 percent is set as 3750, so the bar can move in steps finer than one
  // percent.
  progress_->setRange(0, 10000);  // 0 to 100 in hundredths
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setFixedSize(200, 12);
  // The bar shows no text, so this name is what tells a screen reader its purpose.
  progress_->setAccessibleName(QStringLiteral("Progress"));
  progress_->setStyleSheet(
      QStringLiteral("QProgressBar { background: %1; border: 1px solid %2; }"
                     "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                     " stop:0 %3, stop:1 %4); }")
          .arg(theme_str(THEME.bg_medium), theme_str(THEME.grid_border),
               theme_str(THEME.accent_blue), theme_str(THEME.accent_blue_dk)));
  add_with_margin(row, progress_, {10, 2, 0, 2}, Qt::AlignRight | Qt::AlignVCenter);
  return status_row;
}

QWidget* MessagePanel::build_title_row(std::function<void()> delete_selected_emails) {
  auto* title_row = new QWidget(this);
  auto* row = hbox(title_row);
  row->addWidget(panel_title(QStringLiteral("📨 Emails"), title_row));

  auto* hint = new QLabel(QStringLiteral("(double-click to open & reply)"), title_row);
  hint->setFont(ui_font(9));
  hint->setStyleSheet(
      QStringLiteral("QLabel { color: %1; padding: 0 5px; }").arg(theme_str(THEME.text_muted)));
  row->addWidget(hint);
  // Keeps the title and hint at the left and moves the delete button and search box to the right.
  row->addStretch(1);

  delete_ = new ThemedButton(title_row, {.text = QStringLiteral("🗑 Delete Selected"),
                                         .bg_color = QString(theme_str(THEME.btn_red)),
                                         .command = std::move(delete_selected_emails),
                                         .width = 140,
                                         .height = 26,
                                         .font = ui_font(9, true)});
  add_with_margin(row, delete_, {5, 2, 5, 2});

  search_ = new SearchBox(QStringLiteral("🔍 Filter emails by subject or sender..."), 40, title_row);
  add_with_margin(row, search_, {10, 3, 10, 3});
  return title_row;
}
