// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "CredentialStore.h"
#include "StateFile.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <vector>

// Accounts kept in the accounts file, with their passwords in the credential store.
//
// Several working directories may list one address and so share its entry. Each entry the
// program makes records the directories that use it (the canonical path of the directory that
// holds the accounts file): a save records its directory on the entries it writes, and a load
// on the recorded entries it reads. A save takes its directory off the entries of the addresses
// taken out of the table (those the table held at the last load or save and no longer holds,
// whether their rows were deleted, their addresses changed, or a replacing CSV import left them
// out), and the store removes an entry when no directory is left on it. Entries of addresses
// this table never held stay whatever they are; so does an entry without a record (made by an
// earlier version, another tool or by hand), and one whose password this table could not read.
// Addresses compare exactly, as the store's user names do: "A@x" and "a@x" are two entries,
// but spaces around an address in the file do not count (the grid hands it out trimmed).
//
// A save writes only the passwords that differ from what this table last read from the store
// or wrote to it: a table left open in another directory does not put back a password changed
// here since, and a locked keyring is not asked at every save.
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
    // Addresses whose entries could not be read: the store failed, or the entry stays locked.
    QStringList passwords_not_loaded;
    QString store_error;
  };

  explicit AccountsStorage(CredentialStore& store, QString path = CONFIG_FILE);

  bool file_exists() const { return file_.exists(); }
  const StateFile& file() const { return file_; }
  // What the store records as using an entry: the canonical absolute path of the directory
  // that holds the accounts file (the absolute path while the directory cannot be resolved).
  QString directory() const;

  // Stores each account's password, writes the file, then releases the entries of the
  // addresses taken out of the table. A password the store cannot take is reported, not
  // dropped from `accounts`; an entry it cannot release is reported and tried again at the
  // next save. An empty password of an address whose entry a load could not read is not
  // written over the stored one until a password is typed for it or a load reads it. Throws
  // StateFileError when the file cannot be written; the old file then stays whole, and so do the
  // entries it names.
  SaveResult save(const std::vector<Account>& accounts);

  // Reads the file and looks up the passwords the file does not hold; a locked keyring is
  // asked to unlock once. Throws AccountsFileError or StateFileError; a file that cannot be
  // parsed is first copied aside.
  LoadResult load();
  // The table starts empty without a file: it holds no entry of its own yet.
  void load_nothing() { held_.clear(); }

  // Addresses taken out of the table whose entries are still to be released.
  const QSet<QString>& removals_pending() const { return removals_pending_; }

 private:
  CredentialStore& store_;
  StateFile file_;
  // Addresses whose entries a load could not read, until a password is typed for them or a
  // later load reads them, also while they are out of the table: their empty passwords are not
  // written over what the store holds, and their entries are not released.
  QSet<QString> unknown_passwords_;
  // What the store holds for an address, as this table last read or wrote it.
  QHash<QString, QString> stored_;
  // The addresses of the last load or save: their entries belong to this table.
  QSet<QString> held_;
  // Addresses taken out of the table whose entries the store could not release yet.
  QSet<QString> removals_pending_;
};
