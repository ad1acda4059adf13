#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

// Closing the main window ends the program, also while a message box, the date picker or the
// BCC picker holds the program's input. Qt drops the window system's close request for a window
// that a modal dialog blocks (a window manager's WM_DELETE_WINDOW on X11, the compositor's
// xdg_toplevel close on Wayland, a click on the close button of a decoration that Qt draws), so
// the guard looks at each window system event before Qt handles it and takes that one request
// for itself: `on_close_request` runs once the request has been handled; it may open a question
// of its own over the dialog, and ends the program or not. Without a modal dialog the request
// takes Qt's normal way.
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
