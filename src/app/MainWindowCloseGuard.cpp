// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowCloseGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
// Qt's own hook into the window system's event stream: no public interface sees a close request
// that Qt is about to drop.
#include <QtGui/private/qwindow_p.h>
#include <qpa/qwindowsysteminterface_p.h>

// A request arrives one of two ways. As a window system event that Qt drops for a blocked window
// (X11's WM_DELETE_WINDOW, the close button of the decoration that Qt draws on Wayland): the
// hook into the window system's events takes it before Qt. Or as a close that Qt lets through
// although a modal dialog blocks the window (Qt 6.4's Wayland plugin answers the compositor's
// xdg_toplevel close with QWindow::close(), which passes the block): the application-wide event
// filter takes it before the window or any filter of its own sees it. Either way the window stays
// and `on_close_request` decides.
class MainWindowCloseGuard::Hook : public QObject, public QWindowSystemEventHandler {
 public:
  Hook(QWidget* window, std::function<void()> on_close_request)
      : window_(window),
        on_close_request_(std::move(on_close_request)),
        previous_(QWindowSystemInterfacePrivate::eventHandler) {
    // Qt keeps one handler and installs a new one only in an empty place: this one goes first
    // and hands on to the one before.
    if (previous_) QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(previous_);
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
    QCoreApplication::instance()->installEventFilter(this);
  }

  ~Hook() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (QWindowSystemInterfacePrivate::eventHandler == this) {
      QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(this);
      if (previous_) QWindowSystemInterfacePrivate::installWindowSystemEventHandler(previous_);
    }
  }

  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override {
    if (event->type == QWindowSystemInterfacePrivate::Close &&
        is_blocked_main_window(
            static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(event)->window)) {
      take_request();
      return true;
    }
    return previous_ ? previous_->sendEvent(event) : QWindowSystemEventHandler::sendEvent(event);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || !watched->isWindowType() ||
        !is_blocked_main_window(static_cast<QWindow*>(watched)))
      return false;
    event->ignore();  // the window stays open
    take_request();
    return true;
  }

 private:
  bool is_blocked_main_window(const QWindow* window) const {
    if (!window_ || !window) return false;
    QWindow* handle = window_->windowHandle();
    return handle == window && QWindowPrivate::get(handle)->blockedByModalWindow;
  }

  void take_request() {
    // Not from inside the event's handling: a question opened there would run its event loop
    // within the dispatch of this very event.
    QMetaObject::invokeMethod(window_.data(), on_close_request_, Qt::QueuedConnection);
  }

  QPointer<QWidget> window_;
  std::function<void()> on_close_request_;
  QWindowSystemEventHandler* previous_;
};

MainWindowCloseGuard::MainWindowCloseGuard(QWidget* window, std::function<void()> on_close_request)
    : hook_(std::make_unique<Hook>(window, std::move(on_close_request))) {}

MainWindowCloseGuard::~MainWindowCloseGuard() = default;
