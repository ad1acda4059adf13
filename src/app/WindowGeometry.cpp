// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowGeometry.h"

#include <algorithm>

// Works out the window rectangle in whole pixels, fractions dropped: a 1920x1080 screen gives
// 1600x800 at (160, 140).
QRect WindowGeometry::for_screen(QSize screen) {
  const int w = std::min(int(screen.width() * 0.9), 1600);
  const int h = std::min(int(screen.height() * 0.85), 800);
  return {(screen.width() - w) / 2, (screen.height() - h) / 2, w, h};
}

QRect WindowGeometry::with_minimum(QRect computed) {
  // Each dimension grows separately: 921x652 becomes 1100x652.
  return {computed.topLeft(), computed.size().expandedTo(MINIMUM_SIZE)};
}
