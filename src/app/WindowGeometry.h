// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>

// The main window's start-up placement: 90 % of the screen's width up to 1600 px, 85 % of its
// height up to 800 px, centred. The minimum size is applied afterwards and may widen it.
struct WindowGeometry {
  static constexpr QSize MINIMUM_SIZE{1100, 550};

  // The computed size and position, before the minimum size applies.
  static QRect for_screen(QSize screen);
  // What the window ends up with once the minimum size applies (it keeps its top-left corner).
  static QRect with_minimum(QRect computed);
};
