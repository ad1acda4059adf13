// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

// Fonts of the program's widgets. The preferred families come first; the fallbacks carry no
// pictographs of their own, so emoji in labels come from the colour emoji font.
QFont ui_font(int point_size, bool bold = false);
QFont mono_font(int point_size);
