// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelTitle.h"

#include "Theme.h"
#include "UiFonts.h"

// Builds a label owned by `parent`; its colour is read from the theme once, when it is created.
QLabel* panel_title(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(ui_font(10, true));
  label->setStyleSheet(
      QStringLiteral("QLabel { color: %1; padding: 3px 5px; }").arg(theme_str(THEME.accent)));
  return label;
}
