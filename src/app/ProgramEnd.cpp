// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

// Flushes all open output streams first, since _Exit need not.
void end_program(int rc) {
  std::fflush(nullptr);
  std::_Exit(rc);
}
