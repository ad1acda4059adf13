// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowGeometry.h"

#include <gtest/gtest.h>

TEST(WindowGeometry, PlacesTheWindowForTheScreen) {
  struct Case {
    QSize screen;
    QRect computed;  // x, y, width, height before the minimum size
    QRect shown;     // after the minimum size
  };
  const Case cases[] = {
      {{1920, 1080}, {160, 140, 1600, 800}, {160, 140, 1600, 800}},
      {{1366, 768}, {68, 58, 1229, 652}, {68, 58, 1229, 652}},
      {{1280, 1024}, {64, 112, 1152, 800}, {64, 112, 1152, 800}},
      {{2560, 1440}, {480, 320, 1600, 800}, {480, 320, 1600, 800}},
      // too small: widened to the minimum, no longer centred
      {{1024, 768}, {51, 58, 921, 652}, {51, 58, 1100, 652}},
      {{1222, 647}, {61, 49, 1099, 549}, {61, 49, 1100, 550}},
      {{1223, 648}, {61, 49, 1100, 550}, {61, 49, 1100, 550}},
  };
  for (const auto& c : cases) {
    const QRect computed = WindowGeometry::for_screen(c.screen);
    EXPECT_EQ(computed, c.computed) << c.screen.width() << "x" << c.screen.height();
    EXPECT_EQ(WindowGeometry::with_minimum(computed), c.shown)
        << c.screen.width() << "x" << c.screen.height();
  }
}
