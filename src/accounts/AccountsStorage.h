#pragma once

#include "Account.h"
#include "CredentialStore.h"
#include "StateFile.h"

#include <QSet>
#include <QStringList>
#include <vector>

// Accounts kept in the accounts file, with their passwords in the credential store.
class AccountsStorage {
 public:
  struct SaveResult {
    int written = 0;
    QStringList passwords_not_stored;  // addresses, when the store failed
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

  // Stores each account's password, then writes the file. A password the store cannot take
  // is reported, not dropped from `accounts`. Throws StateFileError when the file cannot be
  // written; the old file then stays whole.
  SaveResult save(const std::vector<Account>& accounts);

  // Reads the file and looks up the passwords the file does not hold. Throws
  // AccountsFileError or StateFileError; a file that cannot be parsed is first copied aside.
  LoadResult load();

 private:
  CredentialStore& store_;
  StateFile file_;
  // Addresses whose passwords the last load could not look up: their empty passwords are not
  // written over what the store holds.
  QSet<QString> unknown_passwords_;
};
