// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

// A reply that cannot be built as asked; the text says why.
class ReplyMessageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
