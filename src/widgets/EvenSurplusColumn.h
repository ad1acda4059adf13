// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// Two blocks one above the other that share the height beyond their natural sizes equally: a
// taller window gives each the same extra. The lower block may be hidden; the upper one then
// takes the whole height. (A box layout's stretch shares the whole height instead.)
class EvenSurplusColumn : public QWidget {
 public:
  EvenSurplusColumn(QWidget* parent, QWidget* upper, QWidget* lower);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QWidget* upper_;
  QWidget* lower_;
};
