#include "MainWindowCloseGuard.h"

#include <QGuiApplication>
#include <QWindow>
// Qt's own hook into the window system's event stream: no public interface sees a close request
// that Qt is about to drop.
#include <QtGui/private/qwindow_p.h>
#include <qpa/qwindowsysteminterface_p.h>

class MainWindowCloseGuard::Hook : public QWindowSystemEventHandler {
 public:
  Hook(QWidget* window, std::function<void()> on_close_request)
      : window_(window),
        on_close_request_(std::move(on_close_request)),
        previous_(QWindowSystemInterfacePrivate::eventHandler) {
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
  }

  ~Hook() override {
    if (QWindowSystemInterfacePrivate::eventHandler == this)
      QWindowSystemInterfacePrivate::installWindowSystemEventHandler(previous_);
  }

  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override {
    if (event->type == QWindowSystemInterfacePrivate::Close && is_dropped_close(event)) {
      // Not from inside the event's handling: a question opened there would run its event loop
      // within the dispatch of this very event.
      QMetaObject::invokeMethod(window_.data(), on_close_request_, Qt::QueuedConnection);
      return true;
    }
    return previous_ ? previous_->sendEvent(event) : QWindowSystemEventHandler::sendEvent(event);
  }

 private:
  // A close request for the main window that a modal dialog blocks: the one Qt would drop.
  bool is_dropped_close(QWindowSystemInterfacePrivate::WindowSystemEvent* event) const {
    const auto* close = static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(event);
    if (!window_ || !close->window) return false;
    QWindow* handle = window_->windowHandle();
    return handle && close->window == handle && QWindowPrivate::get(handle)->blockedByModalWindow;
  }

  QPointer<QWidget> window_;
  std::function<void()> on_close_request_;
  QWindowSystemEventHandler* previous_;
};

MainWindowCloseGuard::MainWindowCloseGuard(QWidget* window, std::function<void()> on_close_request)
    : hook_(std::make_unique<Hook>(window, std::move(on_close_request))) {}

MainWindowCloseGuard::~MainWindowCloseGuard() = default;
