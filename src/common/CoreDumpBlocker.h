// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keeps the process's memory, which holds every account's password, out of core dumps: no core
// file (a core size limit of 0, also for a child process), and a process that is not dumpable,
// which also covers a core handler that ignores the size limit and keeps other processes of
// the user from reading its memory.
class CoreDumpBlocker {
 public:
  // Called once at start, before any password is read. Gives whether both took effect.
  static bool block();
};
