// SPDX-License-Identifier: GPL-3.0-or-later
#include "CheckTally.h"

#include "SeenId.h"

#include <unordered_set>

void CheckTally::add_account(SeenStore& seen, const Account& account,
                             std::vector<EmailRecord>& records) {
  const QString& key = account.email;
  seen.add_account(key);
  std::unordered_set<SeenId, SeenId::Hash> known;
  for (const auto& entry : seen.entries(key)) known.insert(SeenId::of_entry(entry));

  for (EmailRecord& record : records) {
    record.account = account.email;
    record._acc_data = account;
    const SeenId id = SeenId::of_message_id(record.message_id);
    record.is_new = !record.message_id.isEmpty() && !known.contains(id);
    if (record.is_new) {
      seen.append(key, record.message_id, day_stamp_);
      seen.keep_last(key, SEEN_LIMIT);
      // Still known for the rest of this run, also once the cut has dropped it.
      known.insert(id);
      ++new_count;
      new_records.push_back(record);
    }
    ++total;
    if (record.is_unread) ++unread_total;
  }
}
