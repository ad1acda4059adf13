// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "EmailRecord.h"

#include <QHash>
#include <QString>
#include <optional>

// An item id as held outside the list (by a viewer, a deletion under way): the visible id
// ("E7") with the check run it belongs to, so an id from an earlier run finds nothing.
struct ItemRef {
  QString iid;
  quint64 run = 0;
  bool operator==(const ItemRef&) const = default;
};

// The messages behind the list's rows, by item id, for the current check run.
class ItemStore {
 public:
  // Item ids start again at E1; what the store held is dropped.
  void reset();
  // "E" and the next number.
  QString _gen_iid();
  quint64 run() const { return run_; }
  ItemRef ref(const QString& iid) const { return {iid, run_}; }

  void add(const QString& iid, const EmailRecord& record);
  void remove(const QString& iid);
  // The record and account of an item of the current run; none for an id of an earlier run.
  const EmailRecord* record(const ItemRef& ref) const;
  const Account* account(const ItemRef& ref) const;

  QHash<QString, EmailRecord> email_full_data;
  QHash<QString, Account> email_account_map;
  int _next_iid = 0;

 private:
  quint64 run_ = 1;
};
