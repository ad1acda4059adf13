/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A Weston module for the tests of the label "wayland": the headless backend has no input
 * devices, so its compositor offers no seat, while every desktop session has one. Qt's Wayland
 * platform needs a seat for the clipboard, the keyboard focus and text input; this module adds
 * one with a keyboard and a pointer that no device ever moves. Weston loads it with
 * --modules=PATH (tests/support/under_weston.py does). */
#include <stdlib.h>
#include <weston/weston.h>

/* Exported by libweston 10, declared only in its internal header. */
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor,
                      const char* seat_name);
int weston_seat_init_pointer(struct weston_seat* seat);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
  (void)argc;
  (void)argv;
  /* Lives as long as the compositor. */
  struct weston_seat* seat = calloc(1, sizeof *seat);
  if (!seat) return -1;
  weston_seat_init(seat, compositor, "default");
  /* The keyboard gets the compositor's keymap (with --no-config: us, pc105). */
  if (weston_seat_init_pointer(seat) < 0 || weston_seat_init_keyboard(seat, NULL) < 0) return -1;
  return 0;
}
