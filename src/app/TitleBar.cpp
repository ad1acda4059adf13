// SPDX-License-Identifier: GPL-3.0-or-later
#include "TitleBar.h"

#include "Layouts.h"
#include "Theme.h"
#include "UiFonts.h"

#include <QLabel>

namespace {

// Builds a row of two themed labels; the bar is their parent and deletes them, so no member keeps
// them.
QLabel* label(const QString& text, const QFont& font, std::string_view colour, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(theme_str(colour)));
  return l;
}

}  // namespace

TitleBar::TitleBar(QWidget* parent) : QWidget(parent) {
  set_background(this, THEME.bg_dark);
  auto* row = hbox(this, {15, 8, 15, 8});
  row->addWidget(label(QStringLiteral("Halvercroft"), ui_font(16, true), THEME.accent, this));
  // Takes up the spare width, which pushes the two labels to opposite ends.
  row->addStretch(1);
  row->addWidget(label(QStringLiteral("v1.0"), ui_font(9), THEME.text_muted, this));
}
