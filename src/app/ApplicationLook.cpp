// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationLook.h"

#include "UiFonts.h"

#include <QApplication>
#include <QStyleFactory>

void apply_application_look(QApplication& app) {
  // Fusion draws the same on every desktop, so the palette decides the look.
  if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  app.setFont(ui_font(9));
  app.setApplicationName(QStringLiteral("Corvantis"));
  app.setApplicationDisplayName(QStringLiteral("Corvantis"));
}
