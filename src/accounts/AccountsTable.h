// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"

#include <vector>

// What the accounts commands need of the table the user edits: its accounts, and replacing
// all of its rows.
class AccountsTable {
 public:
  virtual ~AccountsTable() = default;

  // The rows that have an address, top to bottom, trimmed, each with `select` false.
  virtual std::vector<Account> get_all_accounts() const = 0;
  // Replaces every row by one row per record, in order, also for records without an address.
  virtual void load_accounts(const std::vector<Account>& accounts) = 0;
  virtual void clear_all() = 0;
};
