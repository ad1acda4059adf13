// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How often a watched folder does what; the program uses the defaults, tests shorten them.
struct WatchTimings {
  int poll_interval_ms = 2 * 60 * 1000;  // NOOP, where the server has no IDLE
  // IDLE is ended and started again this often: servers may drop a client idle for 30 minutes.
  int idle_renew_ms = 25 * 60 * 1000;
  // How long one wait on an idle connection lasts: a stop or a reconnection is seen this soon.
  int slice_ms = 1000;
  // TCP keep-alive of the idle sessions: a connection dropped without a word (a router, a
  // network change) is found within about two minutes rather than at the next renewal.
  int keep_alive_s = 60;
  // Seconds between tries after a lost connection: the first, doubled each time up to the last.
  int first_retry_s = 10;
  int max_retry_s = 5 * 60;
  // A session open this long has worked: its loss starts the series afresh.
  int steady_ms = 60 * 1000;
  // Milliseconds waited per second announced: tests wait less than they say.
  int ms_per_retry_s = 1000;
};
