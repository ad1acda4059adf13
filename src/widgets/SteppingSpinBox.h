// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractSpinBox>
#include <optional>

// A spin box whose arrows step by one within a range while its field takes whatever is typed;
// the text is judged only when it is read.
class SteppingSpinBox : public QAbstractSpinBox {
  Q_OBJECT

 public:
  // `digits` pads stepped values with leading zeros to that many digits (0: plain number);
  // `width_chars` is the field's width in characters.
  SteppingSpinBox(int minimum, int maximum, int value, int digits, int width_chars,
                  QWidget* parent = nullptr);

  // The text read as a number, or none when it holds none (empty, letters).
  std::optional<double> number() const;
  void set_value(int value);
  // The range the arrows step through.
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }

  void stepBy(int steps) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  StepEnabled stepEnabled() const override;
  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
  void fixup(QString&) const override {}

 private:
  int minimum_;
  int maximum_;
  int digits_;
  int width_chars_;
};
