// SPDX-License-Identifier: GPL-3.0-or-later
#include "Theme.h"
#include "ThemedButton.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <set>

// Checks the colour table and the shading that derives a button's hover and pressed colours from
// its base colour. The table test looks at the form and uniqueness of the entries; the shading
// tests go from chosen palette colours through the extremes to a sweep over every channel value.
// Lightening moves each channel toward 255 and darkening toward 0 by the given fraction.
TEST(Theme, TableHasEveryKeyOnceWithLowerCaseHexColours) {
  EXPECT_EQ(THEME_TABLE.size(), 28u);
  std::set<std::string_view> keys;
  const QRegularExpression hex(QStringLiteral("^#[0-9a-f]{6}$"));
  for (const auto& [key, colour] : THEME_TABLE) {
    EXPECT_TRUE(keys.insert(key).second) << "duplicate key " << key;
    EXPECT_TRUE(hex.match(QString(theme_str(colour))).hasMatch()) << key << " = " << colour;
    EXPECT_TRUE(qcolor(colour).isValid()) << key;
  }
  EXPECT_EQ(THEME.bg_dark, "#0d2b2b");
  EXPECT_EQ(THEME.toolbar_bg, "#103636");
  EXPECT_EQ(THEME.btn_gray, "#5f8a8a");
}

struct ShadeCase {
  const char* base;
  const char* hover;    // _lighten(base, 0.15)
  const char* pressed;  // _darken(base, 0.1)
};

class ButtonShades : public testing::TestWithParam<ShadeCase> {};

TEST_P(ButtonShades, LightenAndDarkenGiveTheButtonShades) {
  const auto& c = GetParam();
  // For #2ec4b6 the red channel is 46: lighter is 46 + 209 * 0.15 = 77.35, cut to 77 or 4d, and
  // darker is 46 * 0.9 = 41.4, cut to 41 or 29.
  EXPECT_EQ(ThemedButton::_lighten(QString::fromLatin1(c.base), 0.15).toStdString(), c.hover);
  EXPECT_EQ(ThemedButton::_darken(QString::fromLatin1(c.base), 0.1).toStdString(), c.pressed);
}

INSTANTIATE_TEST_SUITE_P(PaletteColours, ButtonShades,
                         testing::Values(ShadeCase{"#2ec4b6", "#4dccc0", "#29b0a3"},
                                         ShadeCase{"#e74c3c", "#ea6659", "#cf4436"},
                                         ShadeCase{"#3b9ae1", "#58a9e5", "#358aca"},
                                         ShadeCase{"#5f8a8a", "#779b9b", "#557c7c"},
                                         // upper-case digits are read too; output is lower case
                                         ShadeCase{"#3B9AE1", "#58a9e5", "#358aca"}));

TEST(ColourShading, EdgeColoursStayInRange) {
  EXPECT_EQ(ThemedButton::_lighten("#ffffff", 0.15), "#ffffff");
  EXPECT_EQ(ThemedButton::_darken("#000000", 0.1), "#000000");
  EXPECT_EQ(ThemedButton::_lighten("#000000", 0.15), "#262626");
  // 255 * 0.9 is 229.5, and e5 is 229: the fraction is cut, where rounding up would give e6.
  EXPECT_EQ(ThemedButton::_darken("#ffffff", 0.1), "#e5e5e5");
  EXPECT_EQ(ThemedButton::_lighten("#102030", 1.0), "#ffffff");
  EXPECT_EQ(ThemedButton::_darken("#102030", 1.0), "#000000");
}

// Every channel value, against exact integer arithmetic: the fraction is cut toward zero.
TEST(ColourShading, MatchesExactArithmeticForEveryChannel) {
  for (int c = 0; c <= 255; ++c) {
    // arg() replaces all three %1 at once, which gives a grey; padding to two digits keeps small
    // values valid, as 5 becomes 05.
    const QString base = QStringLiteral("#%1%1%1").arg(c, 2, 16, QLatin1Char('0'));
    // Multiplying before dividing keeps this exact: c = 55 gives 200 * 15 / 100 = 30, with none of
    // the error a binary 0.15 carries.
    const int lighter = c + (255 - c) * 15 / 100;
    const int darker = c * 90 / 100;
    EXPECT_EQ(ThemedButton::_lighten(base, 0.15),
              QStringLiteral("#%1%1%1").arg(lighter, 2, 16, QLatin1Char('0')))
        << c;
    EXPECT_EQ(ThemedButton::_darken(base, 0.1),
              QStringLiteral("#%1%1%1").arg(darker, 2, 16, QLatin1Char('0')))
        << c;
  }
}
