// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowCloseGuard.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t* x11_connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

std::uint32_t MainWindowCloseGuard::atom(const char* name) {
  xcb_connection_t* connection = x11_connection();
  if (!connection) return 0;
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return 0;
  const std::uint32_t value = reply->atom;
  std::free(reply);
  return value;
}

MainWindowCloseGuard::MainWindowCloseGuard(QWidget* window, std::function<void()> on_close_request)
    : window_(window), on_close_request_(std::move(on_close_request)) {
  wm_protocols_ = atom("WM_PROTOCOLS");
  wm_delete_window_ = atom("WM_DELETE_WINDOW");
  if (wm_protocols_ && wm_delete_window_) qGuiApp->installNativeEventFilter(this);
}

MainWindowCloseGuard::~MainWindowCloseGuard() {
  if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool MainWindowCloseGuard::nativeEventFilter(const QByteArray& event_type, void* message,
                                             qintptr*) {
  if (event_type != "xcb_generic_event_t" || !window_) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  if (client->format != 32 || client->type != wm_protocols_ ||
      client->data.data32[0] != wm_delete_window_)
    return false;
  const QWindow* handle = window_->windowHandle();
  if (!handle || client->window != handle->winId()) return false;
  // Only a modal dialog makes Qt drop the request; otherwise Qt closes the window itself.
  if (!QGuiApplication::modalWindow() || QGuiApplication::modalWindow() == handle) return false;
  // Not from inside the native event's handling: a question opened there would run its event
  // loop within the dispatch of this very event.
  QMetaObject::invokeMethod(window_.data(), on_close_request_, Qt::QueuedConnection);
  return true;
}
