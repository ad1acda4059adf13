// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramWindow.h"

ProgramWindow::ProgramWindow(AppServices services, std::function<void()> end)
    : close_guard_(&root_, [this, end = std::move(end)] {
        if (app_ && !app_->confirm_close()) return;
        end();
      }) {
  // The guard's hook goes in before the application's: it must see the close requests first.
  app_.emplace(&root_, std::move(services));
}
