// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScrollBarMirror.h"

#include <QAbstractScrollArea>

void ScrollBarMirror::attach(QAbstractScrollArea* area, QScrollBar* shown) {
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBar(new ScrollBarMirror(shown));  // the area takes over its range
}

ScrollBarMirror::ScrollBarMirror(QScrollBar* shown) : QScrollBar(Qt::Vertical), shown_(shown) {
  connect(shown, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
}

void ScrollBarMirror::sliderChange(SliderChange change) {
  QScrollBar::sliderChange(change);
  // Every change of range, steps or value, however the area made it: QAbstractSlider has no
  // signal for a new page step.
  if (!shown_) return;
  shown_->setRange(minimum(), maximum());
  shown_->setPageStep(pageStep());
  shown_->setSingleStep(singleStep());
  shown_->setValue(value());
}
