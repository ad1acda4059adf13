// SPDX-License-Identifier: GPL-3.0-or-later
#include "DateTimePicker.h"

#include "Dialogs.h"
#include "Layouts.h"
#include "SteppingSpinBox.h"
#include "Theme.h"
#include "ThemedButton.h"
#include "UiFonts.h"

#include <QDate>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <cmath>

namespace {

// Builds the date and time dialog and turns its five spin boxes into one LocalDateTime. The
// constructor fills a grid and shows the dialog without blocking; a caller that needs the answer
// calls wait() and then reads `result`. OK leads to _on_ok, which reads the boxes, has
// invalid_value check them and sets `result` only when they pass, while Cancel empties it. The
// widgets belong to their Qt parents and go away with the dialog.
QLabel* field_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(ui_font(10, true));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, qcolor(THEME.text_dark));
  label->setPalette(palette);
  label->setContentsMargins(0, 5, 0, 5);
  return label;
}

QLabel* separator(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  return label;
}

// `name` is what a screen reader says for the box: the row labels alone do not tell the
// five boxes apart.
SteppingSpinBox* spin_box(const QString& name, int minimum, int maximum, int value, int digits,
                          int width, QWidget* parent) {
  auto* box = new SteppingSpinBox(minimum, maximum, value, digits, width, parent);
  box->setFont(ui_font(10));
  box->setAccessibleName(name);
  return box;
}

// Spin boxes and separators side by side; each box with 2 pixels either side.
QWidget* row_of(QWidget* parent, std::initializer_list<QWidget*> items) {
  auto* row = new QWidget(parent);
  auto* layout = hbox(row);
  for (QWidget* item : items) {
    // The spin boxes are created as children of the dialog, before their row exists; this moves
    // them into the row, which then owns them.
    item->setParent(row);
    if (qobject_cast<SteppingSpinBox*>(item))
      add_with_margin(layout, item, {2, 0, 2, 0});
    else
      layout->addWidget(item);
  }
  layout->addStretch(1);
  return row;
}

}  // namespace

DateTimePicker::DateTimePicker(QWidget* owner, Dialogs& dialogs, const QString& title)
    : QDialog(owner), dialogs_(dialogs) {
  setWindowTitle(title);
  setFixedSize(280, 170);
  setModal(true);
  // Closing the dialog does not count as closing the program's last window, so it cannot make the
  // application quit.
  setAttribute(Qt::WA_QuitOnClose, false);
  set_background(this, THEME.bg_surface);

  const QDate today = QDate::currentDate();
  year_ = spin_box(QStringLiteral("Year"), 2020, 2030, today.year(), 0, 5, this);
  month_ = spin_box(QStringLiteral("Month"), 1, 12, today.month(), 2, 3, this);
  // The upper limit is 31 whatever the month; invalid_value is what checks the day against the
  // length of the chosen month.
  day_ = spin_box(QStringLiteral("Day"), 1, 31, today.day(), 2, 3, this);
  hour_ = spin_box(QStringLiteral("Hour"), 0, 23, 0, 2, 3, this);
  minute_ = spin_box(QStringLiteral("Minute"), 0, 59, 0, 2, 3, this);

  auto* frame = new QWidget(this);
  set_background(frame, THEME.bg_surface);
  vbox(this)->addWidget(frame);
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(20, 15, 20, 15);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  const QFont default_font = QWidget::font();
  grid->addWidget(field_label(QStringLiteral("Date:"), frame), 0, 0, Qt::AlignLeft);
  grid->addWidget(row_of(frame, {year_, separator(QStringLiteral("-"), default_font, frame), month_,
                                 separator(QStringLiteral("-"), default_font, frame), day_}),
                  0, 1);
  grid->addWidget(field_label(QStringLiteral("Time:"), frame), 1, 0, Qt::AlignLeft);
  grid->addWidget(
      row_of(frame, {hour_, separator(QStringLiteral(":"), ui_font(10), frame), minute_}), 1, 1);

  auto* buttons = new QWidget(frame);
  auto* button_row = hbox(buttons, {0, 15, 0, 15});
  button_row->addStretch(1);
  add_with_margin(button_row,
                  new ThemedButton(buttons, {.text = QStringLiteral("✅ OK"),
                                             .bg_color = QString::fromLatin1(THEME.btn_green),
                                             .command = [this] { _on_ok(); },
                                             .width = 100}),
                  {8, 0, 8, 0});
  add_with_margin(button_row,
                  new ThemedButton(buttons, {.text = QStringLiteral("❌ Cancel"),
                                             .bg_color = QString::fromLatin1(THEME.btn_red),
                                             .command = [this] { _on_cancel(); },
                                             .width = 100}),
                  {8, 0, 8, 0});
  button_row->addStretch(1);
  grid->addWidget(buttons, 2, 0, 1, 2);
  // Row 3 holds nothing. Its stretch takes the spare height of the fixed-size dialog, so the rows
  // above stay together at the top.
  grid->setRowStretch(3, 1);

  show();
}

void DateTimePicker::wait() {
  // A dialog that is already closed has emitted `finished` before the connection below, so a loop
  // started now would have nothing to end it.
  if (!isVisible()) return;
  QEventLoop loop;
  // accept() and reject() both emit `finished`, so OK, Cancel and the window's close control all
  // end the loop. `result` tells the caller which it was: it holds a value only after OK.
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  loop.exec();
}

std::optional<QString> DateTimePicker::invalid_value(double year, double month, double day,
                                                     double hour, double minute) {
  if (year < 1 || year > 9999) return QStringLiteral("The year must lie between 1 and 9999.");
  if (month < 1 || month > 12) return QStringLiteral("The month must lie between 1 and 12.");
  // Year and month must have passed their checks first: an invalid QDate reports 0 days in its
  // month, which would refuse every day.
  const QDate first(int(year), int(month), 1);
  // The limit follows month and year, leap years included. For 30 February 2023, daysInMonth() is
  // 28 and the text reads "between 1 and 28 in February 2023". The C locale keeps the month name
  // English, like the rest of the message, whatever the system language.
  if (day < 1 || day > first.daysInMonth())
    return QStringLiteral("The day must lie between 1 and %1 in %2.")
        .arg(first.daysInMonth())
        .arg(QLocale::c().toString(first, QStringLiteral("MMMM yyyy")));
  if (hour < 0 || hour > 23) return QStringLiteral("The hour must lie between 0 and 23.");
  if (minute < 0 || minute > 59) return QStringLiteral("The minute must lie between 0 and 59.");
  return std::nullopt;
}

void DateTimePicker::_on_ok() {
  double values[5];
  SteppingSpinBox* const boxes[5] = {year_, month_, day_, hour_, minute_};
  for (int i = 0; i < 5; ++i) {
    const std::optional<double> number = boxes[i]->number();
    if (!number) return;  // silently: the dialog stays open as it is
    // Fractions are dropped before the check, so the values tested are the ones stored: 12.7
    // becomes 12, and a day of 31.9 counts as 31.
    values[i] = std::trunc(*number);
  }
  // On a refusal the dialog stays open with its boxes unchanged and `result` untouched, so the
  // user can correct the value and press OK again.
  if (const auto problem = invalid_value(values[0], values[1], values[2], values[3], values[4])) {
    dialogs_.show_error(this, QStringLiteral("Invalid Date"), *problem);
    return;
  }
  // `result` must be set before accept(), which emits `finished` and so releases a caller blocked
  // in wait(), who reads it next.
  result = LocalDateTime{QDate(int(values[0]), int(values[1]), int(values[2])),
                         QTime(int(values[3]), int(values[4]))};
  accept();
}

void DateTimePicker::_on_cancel() {
  result.reset();
  reject();
}

void DateTimePicker::keyPressEvent(QKeyEvent* event) {
  // Return and Escape do nothing here; only the buttons and the close control end the dialog.
  QWidget::keyPressEvent(event);
}
