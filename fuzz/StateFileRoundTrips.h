// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzz targets of the state-file loaders and the CSV import check for any bytes, and
// what the unit tests check again for every seed and every input that once failed: reading
// ends in accounts or an error, never a crash; what was read is written and read back
// unchanged (the program rewrites these files at every save).
#include "AccountsCsv.h"
#include "AccountsFile.h"
#include "JsonText.h"
#include "RepliedFile.h"
#include "SeenFile.h"

#include <QByteArray>
#include <QDateTime>
#include <exception>

class StateFileRoundTrips {
 public:
  // Each gives false when the round trip changed what was read.
  static bool accounts_file(const QByteArray& bytes) {
    std::vector<Account> accounts;
    try {
      accounts = AccountsFile::parse(bytes);
    } catch (const AccountsFileError&) {
      return true;  // an unreadable file, told as such
    }
    // The file keeps neither the tick boxes nor the passwords.
    for (Account& account : accounts) {
      account.select = false;
      account.password.clear();
    }
    return AccountsFile::parse(AccountsFile::serialize(accounts)) == accounts;
  }

  static bool seen_file(const QByteArray& bytes) {
    SeenStore store;
    try {
      store = SeenStore::from_json(parse_json_text(bytes));
    } catch (const JsonTextError&) {
      return true;
    }
    // At every start the store is pruned and saved.
    const SeenStore pruned =
        cleanup_old_seen_data(store, 30, QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    return read_seen(SeenFile::serialize(store)) == store &&
           read_seen(SeenFile::serialize(pruned)) == pruned;
  }

  static bool replied_file(const QByteArray& bytes) {
    RepliedSet ids;
    try {
      ids = RepliedFile::from_json(parse_json_text(bytes));
    } catch (const JsonTextError&) {
      return true;
    }
    return RepliedFile::from_json(parse_json_text(RepliedFile::serialize(ids))) == ids;
  }

  static bool csv_import(const QByteArray& bytes) {
    std::vector<Account> accounts;
    try {
      accounts = AccountsCsv::read(bytes);
    } catch (const CsvError&) {
      return true;
    }
    return AccountsCsv::read(AccountsCsv::write(accounts)) == accounts;
  }

 private:
  static SeenStore read_seen(const QByteArray& bytes) {
    bool dropped = false;
    SeenStore store = SeenStore::from_json(parse_json_text(bytes), &dropped);
    return dropped ? SeenStore() : store;  // a store written whole reads back whole
  }
};
