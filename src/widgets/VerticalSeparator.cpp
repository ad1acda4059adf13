// SPDX-License-Identifier: GPL-3.0-or-later
#include "VerticalSeparator.h"

#include "Theme.h"

#include <QPainter>

// Takes a fixed width and a stretching height; at 30 px high the line runs 26 px from y = 2.
VerticalSeparator::VerticalSeparator(QWidget* parent) : QWidget(parent) {
  setFixedWidth(1);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void VerticalSeparator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(0, 2, 1, height() - 4), qcolor(THEME.text_muted));
}
