// SPDX-License-Identifier: GPL-3.0-or-later
#include "EvenSurplusColumn.h"

#include <QEvent>
#include <algorithm>

// Stacks two child widgets without a layout, setting their geometry by hand in place() from their
// size hints. That happens on every resize and, through the event filter on the lower widget,
// whenever that one is shown or hidden. The hints given to the parent's layout use the same
// isHidden() test as place(), so the space asked for matches the blocks laid out.
EvenSurplusColumn::EvenSurplusColumn(QWidget* parent, QWidget* upper, QWidget* lower)
    : QWidget(parent), upper_(upper), lower_(lower) {
  upper_->setParent(this);
  lower_->setParent(this);
  lower_->installEventFilter(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

QSize EvenSurplusColumn::sizeHint() const {
  QSize hint = upper_->sizeHint();
  if (!lower_->isHidden())
    hint = {std::max(hint.width(), lower_->sizeHint().width()),
            hint.height() + lower_->sizeHint().height()};
  return hint;
}

QSize EvenSurplusColumn::minimumSizeHint() const {
  QSize hint = upper_->minimumSizeHint();
  if (!lower_->isHidden())
    hint = {std::max(hint.width(), lower_->minimumSizeHint().width()),
            hint.height() + lower_->minimumSizeHint().height()};
  return hint;
}

void EvenSurplusColumn::resizeEvent(QResizeEvent*) { place(); }

bool EvenSurplusColumn::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lower_ &&
      (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
    // The parent's layout has to learn of the new size hint, but it may leave this widget's size
    // as it is; no resize event would come then, so place() is called directly.
    updateGeometry();
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void EvenSurplusColumn::place() {
  const int total = height();
  if (lower_->isHidden()) {
    upper_->setGeometry(0, 0, width(), total);
    return;
  }
  const int upper_natural = upper_->sizeHint().height();
  const int lower_natural = lower_->sizeHint().height();
  const int surplus = total - upper_natural - lower_natural;
  int upper_height = 0;
  if (surplus >= 0) {
    // With natural heights 200 and 100 in a total of 500, the surplus is 200: the upper gets 300
    // and the lower the remaining 200.
    upper_height = upper_natural + surplus / 2;
  } else {
    // Short of room: each gives up in proportion to its natural size, down to its minimum.
    const int natural = std::max(1, upper_natural + lower_natural);
    // With the same natural heights in a total of 240, the upper gets 240 * 200 / 300 = 160 and
    // the lower 80. The 64-bit product cannot overflow.
    upper_height =
        std::max(upper_->minimumSizeHint().height(), int(qint64(total) * upper_natural / natural));
  }
  // The upper's minimum may exceed the total; without the clamp the lower's height would turn
  // negative.
  upper_height = std::clamp(upper_height, 0, total);
  upper_->setGeometry(0, 0, width(), upper_height);
  lower_->setGeometry(0, upper_height, width(), total - upper_height);
}
