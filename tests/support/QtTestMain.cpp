// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry point for tests that need a Qt application object (widgets run on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise).
#include <gtest/gtest.h>
#include <QApplication>

#include "ApplicationLook.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  apply_application_look(app);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
