// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EmailRecord.h"

#include <vector>

// The texts that announce the new messages of a check run.
class NewMailNotice {
 public:
  static constexpr int LISTED = 5;          // subjects named
  static constexpr int SUBJECT_CHARS = 50;  // code points kept of each

  // The subjects of the first records marked new, one per line, then "...and k more" when
  // `count` exceeds what is listed.
  static QString body(int count, const std::vector<EmailRecord>& records);
  static QString title(int count);
  static QString box_text(int count, const std::vector<EmailRecord>& records);
};
