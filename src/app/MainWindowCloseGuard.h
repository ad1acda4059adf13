// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

class QWidget;

// Closing the main window ends the program, also while a message box, the date picker or the
// BCC picker holds the program's input. Qt ignores a close request for a window that a modal
// dialog blocks: the window manager's on X11, the close button of the decoration that Qt draws
// on Wayland. The guard takes every close request for the main window while a modal dialog
// blocks it, on X11 and on Wayland alike, and keeps the window open: `on_close_request` runs once
// the request has been handled; it may open a question of its own over the dialog, and ends the
// program or not. Without a modal dialog the request takes Qt's normal way.
class MainWindowCloseGuard {
 public:
  // Watches `window` until the guard is destroyed, on every platform.
  MainWindowCloseGuard(QWidget* window, std::function<void()> on_close_request);
  ~MainWindowCloseGuard();
  MainWindowCloseGuard(const MainWindowCloseGuard&) = delete;
  MainWindowCloseGuard& operator=(const MainWindowCloseGuard&) = delete;

 private:
  class Hook;
  std::unique_ptr<Hook> hook_;
};
