// SPDX-License-Identifier: GPL-3.0-or-later
#include "SteppingSpinBox.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <cmath>

// Keeps the number only as the field's text: set_value() writes it, number() parses it back, and
// stepBy() goes through both. The range binds stepping alone, so set_value() and typing can leave
// a value outside it.
SteppingSpinBox::SteppingSpinBox(int minimum, int maximum, int value, int digits, int width_chars,
                                 QWidget* parent)
    : QAbstractSpinBox(parent),
      minimum_(minimum),
      maximum_(maximum),
      digits_(digits),
      width_chars_(width_chars) {
  setKeyboardTracking(false);
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  set_value(value);
}

std::optional<double> SteppingSpinBox::number() const {
  bool ok = false;
  const double value = text().trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

void SteppingSpinBox::set_value(int value) {
  // With digits_ at 2, 5 becomes "05"; with 0 it stays "5".
  lineEdit()->setText(QStringLiteral("%1").arg(value, digits_, 10, QLatin1Char('0')));
}

void SteppingSpinBox::stepBy(int steps) {
  // From what the field holds, kept within the range; from the low end when it holds nothing.
  const std::optional<double> current = number();
  // Fractions are dropped towards zero before the step: "7.9" steps up to 8.
  const double from = current ? std::trunc(*current) : double(minimum_);
  // Clamped while still a double, so a huge typed number cannot overflow the int conversion.
  const double stepped = std::clamp(from + steps, double(minimum_), double(maximum_));
  set_value(int(stepped));
}

QAbstractSpinBox::StepEnabled SteppingSpinBox::stepEnabled() const {
  // Both arrows stay live at the limits, since typed text may lie beyond them.
  return StepUpEnabled | StepDownEnabled;
}

QSize SteppingSpinBox::sizeHint() const {
  ensurePolished();
  const QFontMetrics metrics(font());
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  const QSize text(metrics.horizontalAdvance(QLatin1Char('0')) * width_chars_ + 6,
                   lineEdit()->sizeHint().height());
  return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this);
}
