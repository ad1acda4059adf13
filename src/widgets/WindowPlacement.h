// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the program can place its top-level windows on the screen. On Wayland the compositor
// alone places them: a window's position there is neither set by the program nor known to it
// (Qt reports the origin, or the last position the program asked for), while the screen's size
// is known. Code that moves windows, or decides by their position, asks this first.
bool can_place_windows();
