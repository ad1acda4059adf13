// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "CredentialStore.h"
#include "StateFile.h"

#include <QSet>
#include <QStringList>
#include <vector>

// Accounts kept in the accounts file, with their passwords in the credential store.
//
// A save also removes the store entries of the accounts the user took out of the table: the
// addresses that the table held at the last load or save and no longer holds, whether their
// rows were deleted, their addresses changed, or a replacing CSV import left them out. Entries
// of addresses this table never held stay whatever they are: another working directory may use
// them (one that lists the same address shares its entry, and loses it with it). An entry whose
// password this table could not read stays too. Addresses compare exactly, as the store's user
// names do: "A@x" and "a@x" are two entries.
class AccountsStorage {
 public:
  struct SaveResult {
    int written = 0;
    QStringList passwords_not_stored;   // addresses, when the store failed
    QStringList passwords_not_removed;  // addresses taken out of the table, when it failed
    QString store_error;
  };
  struct LoadResult {
    std::vector<Account> accounts;
    QStringList passwords_not_loaded;  // addresses, when the store failed
    QString store_error;
  };

  explicit AccountsStorage(CredentialStore& store, QString path = CONFIG_FILE);

  bool file_exists() const { return file_.exists(); }
  const StateFile& file() const { return file_; }

  // Stores each account's password, writes the file, then removes the entries of the
  // addresses taken out of the table. A password the store cannot take is reported, not
  // dropped from `accounts`; an entry it cannot remove is reported and tried again at the next
  // save. Throws StateFileError when the file cannot be written; the old file then stays
  // whole, and so do the entries it names.
  SaveResult save(const std::vector<Account>& accounts);

  // Reads the file and looks up the passwords the file does not hold. Throws
  // AccountsFileError or StateFileError; a file that cannot be parsed is first copied aside.
  LoadResult load();
  // The table starts empty without a file: it holds no entry of its own yet.
  void load_nothing() { held_.clear(); }

  // Addresses taken out of the table whose entries are still to be removed.
  const QSet<QString>& removals_pending() const { return removals_pending_; }

 private:
  CredentialStore& store_;
  StateFile file_;
  // Addresses whose passwords the last load could not look up: their empty passwords are not
  // written over what the store holds.
  QSet<QString> unknown_passwords_;
  // The addresses of the last load or save: their entries belong to this table.
  QSet<QString> held_;
  // Addresses taken out of the table whose entries the store could not remove yet.
  QSet<QString> removals_pending_;
};
