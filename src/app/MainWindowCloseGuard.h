// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

// Closing the main window ends the program, also while a message box or the date picker
// holds the program's input. Qt drops a window manager's close request for a window that a
// modal dialog blocks, so on X11 the request is caught here, before Qt sees it, and
// `on_close_request` runs once the request has been handled: it may open a question of its own
// over the dialog, and ends the program or not. Without a modal dialog the request takes Qt's
// normal way.
class MainWindowCloseGuard : public QAbstractNativeEventFilter {
 public:
  // Watches `window` until the guard is destroyed; does nothing off X11.
  MainWindowCloseGuard(QWidget* window, std::function<void()> on_close_request);
  ~MainWindowCloseGuard() override;
  MainWindowCloseGuard(const MainWindowCloseGuard&) = delete;
  MainWindowCloseGuard& operator=(const MainWindowCloseGuard&) = delete;

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

  // The atoms of a window manager's close request on this display, or 0 off X11.
  static std::uint32_t atom(const char* name);

 private:
  QPointer<QWidget> window_;
  std::function<void()> on_close_request_;
  std::uint32_t wm_protocols_ = 0;
  std::uint32_t wm_delete_window_ = 0;
};
