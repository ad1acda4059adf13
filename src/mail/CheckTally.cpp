#include "CheckTally.h"

#include <QSet>

void CheckTally::add_account(SeenStore& seen, const Account& account,
                             std::vector<EmailRecord>& records) {
  const QString& key = account.email;
  seen.add_account(key);
  QSet<QString> known;
  for (const auto& entry : seen.entries(key)) known.insert(SeenStore::entry_id(entry));

  for (EmailRecord& record : records) {
    record.account = account.email;
    record._acc_data = account;
    record.is_new = !record.message_id.isEmpty() && !known.contains(record.message_id);
    if (record.is_new) {
      seen.append(key, record.message_id, day_stamp_);
      seen.keep_last(key, SEEN_LIMIT);
      // Still known for the rest of this run, also once the cut has dropped it.
      known.insert(record.message_id);
      ++new_count;
      new_records.push_back(record);
    }
    ++total;
    if (record.is_unread) ++unread_total;
  }
}
