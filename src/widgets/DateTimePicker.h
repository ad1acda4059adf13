// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalDateTime.h"

#include <QDialog>
#include <optional>

class Dialogs;
class SteppingSpinBox;

// A small modal dialog for a local date and time of day (seconds 0): five spin boxes, OK and
// Cancel. It starts at today, 00:00.
class DateTimePicker : public QDialog {
  Q_OBJECT

 public:
  // Builds and shows the dialog, modal to the whole program, and returns at once.
  DateTimePicker(QWidget* owner, Dialogs& dialogs,
                 const QString& title = QStringLiteral("Select Date & Time"));

  // Returns once the dialog is closed; the event loop runs meanwhile.
  void wait();

  // The chosen date and time of day; none until OK succeeds.
  std::optional<LocalDateTime> result;

  SteppingSpinBox* year_var() const { return year_; }
  SteppingSpinBox* month_var() const { return month_; }
  SteppingSpinBox* day_var() const { return day_; }
  SteppingSpinBox* hour_var() const { return hour_; }
  SteppingSpinBox* minute_var() const { return minute_; }

  void _on_ok();
  void _on_cancel();

  // Why these values make no date-time, naming the first one out of range (year, month, day,
  // hour, minute), or none when they make one.
  static std::optional<QString> invalid_value(double year, double month, double day, double hour,
                                              double minute);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Dialogs& dialogs_;
  SteppingSpinBox* year_;
  SteppingSpinBox* month_;
  SteppingSpinBox* day_;
  SteppingSpinBox* hour_;
  SteppingSpinBox* minute_;
};
