// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Heap bytes allocated by the calling thread and not yet freed, counted by wrapping malloc and
// its relatives for the whole program (glibc lets a program replace them). A benchmark that
// runs a server on another thread so measures only its own thread. Under AddressSanitizer,
// which replaces malloc itself, nothing is counted and available() is false.
class ThreadHeap {
 public:
  static bool available();
  static long long current();
  static long long peak();
  // Starts a new peak at the current size.
  static void reset_peak();
};
