// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry point for tests that need a Qt application object (widgets run on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise).
#include <gtest/gtest.h>
#include <QApplication>
#include <cstdio>

#include "ApplicationLook.h"
#include "WaylandCompositorProxy.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // On Wayland the connection to the compositor passes through a proxy from the start, so that
  // a test can send the compositor's own requests (WindowSystemClose.h).
  if (qgetenv("QT_QPA_PLATFORM") == "wayland" && !WaylandCompositorProxy::install()) {
    std::fprintf(stderr, "no Wayland compositor answers at WAYLAND_DISPLAY\n");
    return 1;
  }
  QApplication app(argc, argv);
  WaylandCompositorProxy::guard_window_teardown();
  apply_application_look(app);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
