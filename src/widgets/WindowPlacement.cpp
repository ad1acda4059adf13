// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPlacement.h"

#include <QGuiApplication>

bool can_place_windows() {
  // "wayland", and the variants named after their buffer integration ("wayland-egl", ...).
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
