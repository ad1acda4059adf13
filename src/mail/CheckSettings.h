// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <optional>

// The options of one check run, taken when it starts; later changes affect the next run only.
struct CheckSettings {
  int num = 10;  // newest messages per folder, mode "last_n"
  bool unread_only = false;
  bool check_spam = false;
  std::optional<QDateTime> since_dt;  // mode "since_date": from 00:00 of this day
};
