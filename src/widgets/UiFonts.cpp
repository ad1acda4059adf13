// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiFonts.h"

#include <QStringList>

namespace {

// "Liberation Sans/Mono" have no pictograph glyphs, unlike DejaVu, which draws some emoji
// (✉, 😀) in monochrome. DejaVu stays last for symbols the emoji font lacks (☐).
const QStringList UI_FAMILIES = {"Segoe UI", "Liberation Sans", "Noto Color Emoji", "DejaVu Sans"};
const QStringList MONO_FAMILIES = {"Consolas", "Liberation Mono", "Noto Color Emoji",
                                   "DejaVu Sans Mono"};

QFont make_font(const QStringList& families, int point_size, bool bold) {
  QFont font;
  font.setFamilies(families);
  font.setPointSize(point_size);
  font.setBold(bold);
  return font;
}

}  // namespace

QFont ui_font(int point_size, bool bold) { return make_font(UI_FAMILIES, point_size, bold); }

QFont mono_font(int point_size) { return make_font(MONO_FAMILIES, point_size, false); }
