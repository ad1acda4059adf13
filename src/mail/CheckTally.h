// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "EmailRecord.h"
#include "SeenStore.h"

#include <vector>

// The counts of one check run, and for each message read whether an earlier check found it.
class CheckTally {
 public:
  // `day_stamp` ("YYYYmmdd") marks the identifiers this run adds to the seen store.
  explicit CheckTally(QString day_stamp) : day_stamp_(std::move(day_stamp)) {}

  // Completes one account's records (`account`, `_acc_data`, `is_new`) in the reader's order
  // and counts them. A record is new when it has an identifier the store did not hold for the
  // account and no earlier record of this call had; new identifiers join the store, which
  // keeps the last SEEN_LIMIT of the account.
  void add_account(SeenStore& seen, const Account& account, std::vector<EmailRecord>& records);

  int total = 0;
  int unread_total = 0;
  int new_count = 0;
  std::vector<EmailRecord> new_records;  // in the order found

 private:
  QString day_stamp_;
};
