// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsStorage.h"

#include "AccountsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

AccountsStorage::AccountsStorage(CredentialStore& store, QString path)
    : store_(store), file_(std::move(path)) {}

QString AccountsStorage::directory() const {
  // Resolved at each use, as the file's own relative name is.
  const QString absolute = QFileInfo(file_.path()).absolutePath();
  const QString canonical = QFileInfo(absolute).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(absolute) : canonical;
}

AccountsStorage::SaveResult AccountsStorage::save(const std::vector<Account>& accounts) {
  SaveResult result;
  const QString directory = this->directory();
  // What each address's entry is to hold: the password of its lowest row, leaving out empty
  // ones this table never read.
  QStringList addresses;
  QHash<QString, QString> passwords;
  for (const Account& account : accounts) {
    const QString address = account.email.trimmed();
    if (address.isEmpty()) continue;
    if (account.password.isEmpty() && unknown_passwords_.contains(address)) continue;
    if (!passwords.contains(address)) addresses << address;
    passwords.insert(address, account.password);
  }
  bool reachable = true;
  for (const QString& address : std::as_const(addresses)) {
    const QString& password = passwords[address];
    // Unchanged since this table last read or wrote it: another directory may have changed it
    // since, and a locked keyring is not asked again.
    if (const auto it = stored_.constFind(address); it != stored_.cend() && *it == password)
      continue;
    if (reachable) {
      try {
        store_.write(CREDENTIAL_SERVICE, address, password, directory);
        stored_.insert(address, password);
        unknown_passwords_.remove(address);
        continue;
      } catch (const CredentialStoreError& e) {
        // One failure means the store is out of reach or stays locked; the rest would fail the
        // same way, each after another unlock question.
        reachable = false;
        result.store_error = QString::fromStdString(e.what());
      }
    }
    if (!password.isEmpty()) result.passwords_not_stored << address;
  }
  file_.write(AccountsFile::serialize(accounts));
  result.written = int(accounts.size());

  // Only now that the file no longer names them: a failed write keeps the old table whole.
  QSet<QString> kept;
  for (const Account& account : accounts)
    if (account.has_address()) kept.insert(account.email.trimmed());
  QSet<QString> removals = held_ + removals_pending_;
  removals_pending_.clear();
  for (const QString& address : std::as_const(removals)) {
    if (kept.contains(address)) continue;  // still in the table, or back in it
    stored_.remove(address);
    // A password this table never read (the store was out of reach or locked at the load)
    // may be the only copy of it: an address corrected since then must not take it away, nor
    // must the address added back later with an empty password write over it.
    if (unknown_passwords_.contains(address)) continue;
    if (reachable) {
      try {
        store_.release(CREDENTIAL_SERVICE, address, directory);
        continue;
      } catch (const CredentialStoreError& e) {
        reachable = false;
        result.store_error = QString::fromStdString(e.what());
      }
    }
    removals_pending_.insert(address);
    result.passwords_not_removed << address;
  }
  result.passwords_not_removed.sort();
  held_ = std::move(kept);
  return result;
}

AccountsStorage::LoadResult AccountsStorage::load() {
  const QByteArray bytes = file_.read();
  LoadResult result;
  try {
    result.accounts = AccountsFile::parse(bytes);
  } catch (const AccountsFileError& e) {
    QString text = QString::fromStdString(e.what());
    if (const auto copy = file_.keep_aside())
      text +=
          QStringLiteral(" (a copy of the file was kept as %1)").arg(QFileInfo(*copy).fileName());
    throw AccountsFileError(text.toStdString());
  }

  held_.clear();
  stored_.clear();
  for (const Account& account : result.accounts)
    if (account.has_address()) held_.insert(account.email.trimmed());
  removals_pending_ -= held_;
  const QString directory = this->directory();
  bool reachable = true;
  // A refused unlock is not asked again for every further account.
  CredentialStore::Unlock unlock = CredentialStore::Unlock::Ask;
  for (Account& account : result.accounts) {
    if (!account.password.isEmpty() || !account.has_address()) continue;
    // Looked up as it is saved: the grid hands out its addresses trimmed.
    const QString address = account.email.trimmed();
    if (reachable) {
      try {
        const auto entry = store_.read(CREDENTIAL_SERVICE, address, unlock);
        account.password = entry ? entry->secret : QString();
        unknown_passwords_.remove(address);
        if (!entry) continue;  // the next save makes it
        if (!entry->directories.isEmpty() && !entry->directories.contains(directory)) {
          // So that another directory dropping the address leaves the entry to this one. A
          // failure is left to the next save, which writes the entry and records it there.
          try {
            store_.record_use(CREDENTIAL_SERVICE, address, directory);
          } catch (const CredentialStoreError&) {
            continue;
          }
        }
        stored_.insert(address, entry->secret);
        continue;
      } catch (const CredentialUnreadableError& e) {
        unlock = CredentialStore::Unlock::DontAsk;
        if (result.store_error.isEmpty()) result.store_error = QString::fromStdString(e.what());
      } catch (const CredentialStoreError& e) {
        reachable = false;
        result.store_error = QString::fromStdString(e.what());
      }
    }
    unknown_passwords_.insert(address);
    if (!result.passwords_not_loaded.contains(address)) result.passwords_not_loaded << address;
  }
  return result;
}
