// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ends the process with `rc` at once. Workers may still be blocked in a network read; they
// must not keep the program alive or race static destructors, so nothing is cleaned up beyond
// flushing the standard streams. Nothing needs saving: state files are written when they
// change.
[[noreturn]] void end_program(int rc);
