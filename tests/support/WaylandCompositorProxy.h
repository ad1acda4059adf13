// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWindow;

// Stands between the program and the Wayland compositor on the program's one connection and
// passes every message through unchanged (file descriptors too), so that a test can add an
// event of the compositor's own: the request to close a window that the compositor sends when
// the user clicks its close button or presses Alt+F4. Weston has no way to be told to send it.
namespace WaylandCompositorProxy {

// Connects to the compositor that WAYLAND_DISPLAY names and hands the program's side of the
// connection to Qt through WAYLAND_SOCKET. Call before the QApplication exists; returns false,
// changing nothing, where no compositor answers.
bool install();

// Keeps the compositor's answers to frame callbacks away from a window that is being hidden or
// destroyed (Qt 6.4 aborts when the two meet). Call once the QApplication exists.
void guard_window_teardown();

// Sends xdg_toplevel.close for `window`, which must be shown, to the program, as the compositor
// does. Returns false when `window` has no Wayland toplevel or install() did not run.
bool send_close(QWindow* window);

}  // namespace WaylandCompositorProxy
