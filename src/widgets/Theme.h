// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <array>
#include <string_view>

// The program's palette: every widget names one of these keys by its role, never a colour of its
// own. One list feeds both the named members and the key/colour table.
#define CORVANTIS_THEME_COLOURS(X) \
  X(bg_dark, "#0d2b2b")            \
  X(bg_medium, "#134242")          \
  X(bg_light, "#1a5656")           \
  X(bg_surface, "#f0f7f7")         \
  X(bg_card, "#ffffff")            \
  X(bg_input, "#e8f4f4")           \
  X(accent, "#2ec4b6")             \
  X(accent_hover, "#28b0a3")       \
  X(accent_blue, "#3b9ae1")        \
  X(accent_blue_dk, "#2d7cb5")     \
  X(text_light, "#ffffff")         \
  X(text_dark, "#0d2b2b")          \
  X(text_muted, "#5f8a8a")         \
  X(text_unread, "#2ec4b6")        \
  X(success, "#2ec4b6")            \
  X(success_bg, "#d0f0ec")         \
  X(error, "#e74c3c")              \
  X(error_bg, "#fde8e5")           \
  X(warning, "#f39c12")            \
  X(grid_header, "#0d2b2b")        \
  X(grid_row_alt, "#e8f4f4")       \
  X(grid_border, "#b0d0d0")        \
  X(grid_highlight, "#c5ece8")     \
  X(toolbar_bg, "#103636")         \
  X(btn_green, "#2ec4b6")          \
  X(btn_red, "#e74c3c")            \
  X(btn_blue, "#3b9ae1")           \
  X(btn_gray, "#5f8a8a")

struct ThemePalette {
#define CORVANTIS_THEME_MEMBER(key, colour) std::string_view key = colour;
  CORVANTIS_THEME_COLOURS(CORVANTIS_THEME_MEMBER)
#undef CORVANTIS_THEME_MEMBER
};

inline constexpr ThemePalette THEME{};

struct ThemeEntry {
  std::string_view key;
  std::string_view colour;
};

// The palette as a table, in its declared order.
inline constexpr std::array THEME_TABLE = {
#define CORVANTIS_THEME_ENTRY(key, colour) ThemeEntry{#key, colour},
    CORVANTIS_THEME_COLOURS(CORVANTIS_THEME_ENTRY)
#undef CORVANTIS_THEME_ENTRY
};

// A palette colour ("#rrggbb") as a QColor.
inline QColor qcolor(std::string_view hex) {
  return QColor::fromString(QLatin1StringView(hex.data(), qsizetype(hex.size())));
}

// A palette colour as text for style sheets and ThemedButton options.
inline QLatin1StringView theme_str(std::string_view hex) {
  return QLatin1StringView(hex.data(), qsizetype(hex.size()));
}
