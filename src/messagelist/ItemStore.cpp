// SPDX-License-Identifier: GPL-3.0-or-later
#include "ItemStore.h"

// Keeps records and accounts in two maps under the same ids, and raises the run number on reset,
// so an "E7" held from an earlier run cannot reach the new E7.
void ItemStore::reset() {
  email_full_data.clear();
  email_account_map.clear();
  _next_iid = 0;
  ++run_;
}

QString ItemStore::_gen_iid() { return QStringLiteral("E%1").arg(++_next_iid); }

void ItemStore::add(const QString& iid, const EmailRecord& record) {
  email_full_data.insert(iid, record);
  email_account_map.insert(iid, record._acc_data);
}

void ItemStore::remove(const QString& iid) {
  email_full_data.remove(iid);
  email_account_map.remove(iid);
}

const EmailRecord* ItemStore::record(const ItemRef& ref) const {
  if (ref.run != run_) return nullptr;
  const auto it = email_full_data.constFind(ref.iid);
  // The pointer leads into the map, so it must not be kept across an add, remove or reset.
  return it == email_full_data.constEnd() ? nullptr : &*it;
}

const Account* ItemStore::account(const ItemRef& ref) const {
  if (ref.run != run_) return nullptr;
  const auto it = email_account_map.constFind(ref.iid);
  return it == email_account_map.constEnd() ? nullptr : &*it;
}
