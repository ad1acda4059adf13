// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"

#include <QString>
#include <array>
#include <string_view>

// What one row of the message list shows.
struct EmailListRow {
  QString status;
  QString account;
  QString date;
  QString from;
  QString subject;
  // The status mark in words, for a screen reader ("unread, replied"); not a column.
  QString status_description;

  QString text(int column) const {
    switch (column) {
      case 0:
        return status;
      case 1:
        return account;
      case 2:
        return date;
      case 3:
        return from;
      case 4:
        return subject;
      default:
        return {};
    }
  }
  bool operator==(const EmailListRow&) const = default;
};

// The message list's columns.
inline constexpr std::array<ColumnDef, 5> EMAIL_LIST_COLUMNS{{
    {"status", "⚡", 60, 0},
    {"account", "Account", 220, 2},
    {"date", "Date", 140, 1},
    {"from", "From", 250, 2},
    {"subject", "Subject", 500, 4},
}};
