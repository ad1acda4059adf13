// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CorvantisApp.h"
#include "MainWindowCloseGuard.h"

#include <QWidget>
#include <functional>
#include <optional>

// The main window with the application in it, as the program and the demo run it. A close
// request that comes while a message box or a picker holds the input asks first while a reply
// is being sent or messages deleted, as a close without a dialog does, and then ends the
// program with `end`.
class ProgramWindow {
 public:
  ProgramWindow(AppServices services, std::function<void()> end);

  QWidget& root() { return root_; }
  CorvantisApp& app() { return *app_; }

 private:
  // The main window is the only window that keeps the program running: viewer windows and
  // dialogs clear Qt::WA_QuitOnClose, so closing the main window ends the event loop.
  QWidget root_;
  MainWindowCloseGuard close_guard_;
  std::optional<CorvantisApp> app_;
};
