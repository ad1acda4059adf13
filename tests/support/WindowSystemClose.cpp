// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowSystemClose.h"

#include "WaylandCompositorProxy.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Chooses by Qt's platform name how a window is asked to close, and words the same choice for
// messages. On xcb a client message goes out on Qt's own X connection and comes back through the
// server, so the event loop must run before the window reacts; offscreen closes it directly. True
// means the request was made, not that the window closed.
std::uint32_t x11_atom(xcb_connection_t* connection, const char* name) {
  // The 1 asks for an existing atom only, so a name nobody has interned gives 0, as a failed reply
  // does.
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return 0;
  const std::uint32_t value = reply->atom;
  std::free(reply);
  return value;
}

bool send_x11_close(QWidget* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = xcb_window_t(window->windowHandle()->winId());
  event.type = x11_atom(x11->connection(), "WM_PROTOCOLS");
  event.data.data32[0] = x11_atom(x11->connection(), "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  if (event.type == 0 || event.data.data32[0] == 0) return false;
  // With an empty event mask the server delivers to the client that created the window, here this
  // program.
  xcb_send_event(x11->connection(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  // Requests are buffered, so without the flush the event could stay unsent.
  xcb_flush(x11->connection());
  return true;
}

}  // namespace

bool send_window_system_close(QWidget* window) {
  // A widget has no window handle before its native window is created.
  if (!window || !window->windowHandle()) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) return send_x11_close(window);
  if (platform == QLatin1String("wayland"))
    return WaylandCompositorProxy::send_close(window->windowHandle());
  if (platform == QLatin1String("offscreen")) {
    window->windowHandle()->close();
    return true;
  }
  return false;
}

QString window_system_close_name() {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb"))
    return QStringLiteral("the window manager's WM_DELETE_WINDOW");
  if (platform == QLatin1String("wayland"))
    return QStringLiteral("the compositor's xdg_toplevel close");
  if (platform == QLatin1String("offscreen"))
    return QStringLiteral(
        "QWindow::close(), as Qt's Wayland plugin answers the compositor's close");
  return QStringLiteral("none on the %1 platform").arg(platform);
}
