// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// The window system's request to close a window, as the user makes it with the window's close
// button or Alt+F4, delivered the way the window system delivers it to the program. Returns
// false, sending nothing, where the platform has no such request.
//   xcb:       the window manager's WM_DELETE_WINDOW client message;
//   wayland:   the compositor's xdg_toplevel close event, through WaylandCompositorProxy (which
//              the tests' main sets up on that platform);
//   offscreen: what Qt 6.4's Wayland plugin makes of the compositor's request, QWindow::close().
bool send_window_system_close(QWidget* window);

// How send_window_system_close asks on this platform, for failure messages.
QString window_system_close_name();
