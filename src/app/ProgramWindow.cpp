// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramWindow.h"

ProgramWindow::ProgramWindow(AppServices services, std::function<void()> end)
    : close_guard_(&root_, [this, end = std::move(end)] {
        if (app_ && !app_->confirm_close()) return;
        end();
      }) {
  // Built after the guard: a close request is guarded from the application's first event on.
  app_.emplace(&root_, std::move(services));
}
