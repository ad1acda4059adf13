// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsStorage.h"

#include "AccountsFile.h"

#include <QDir>
#include <QFileInfo>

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
  bool reachable = true;
  for (const Account& account : accounts) {
    if (account.password.isEmpty() && unknown_passwords_.contains(account.email)) continue;
    if (reachable) {
      try {
        store_.write(CREDENTIAL_SERVICE, account.email, account.password, directory);
        unknown_passwords_.remove(account.email);
        continue;
      } catch (const CredentialStoreError& e) {
        // One failure means the store is out of reach or stays locked; the rest would fail the
        // same way, each after another unlock question.
        reachable = false;
        result.store_error = QString::fromStdString(e.what());
      }
    }
    if (!account.password.isEmpty() && !result.passwords_not_stored.contains(account.email))
      result.passwords_not_stored << account.email;
  }
  file_.write(AccountsFile::serialize(accounts));
  result.written = int(accounts.size());

  // Only now that the file no longer names them: a failed write keeps the old table whole.
  QSet<QString> kept;
  for (const Account& account : accounts) kept.insert(account.email);
  QSet<QString> removals = held_ + removals_pending_;
  removals_pending_.clear();
  for (const QString& address : std::as_const(removals)) {
    if (kept.contains(address)) continue;  // still in the table, or back in it
    // A password this table never read (the store was out of reach or locked at the load)
    // may be the only copy of it: an address corrected since then must not take it away.
    if (unknown_passwords_.remove(address)) continue;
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

  unknown_passwords_.clear();
  held_.clear();
  for (const Account& account : result.accounts)
    if (account.has_address()) held_.insert(account.email.trimmed());
  removals_pending_ -= held_;
  const QString directory = this->directory();
  bool reachable = true;
  // A refused unlock is not asked again for every further account.
  CredentialStore::Unlock unlock = CredentialStore::Unlock::Ask;
  for (Account& account : result.accounts) {
    if (!account.password.isEmpty() || account.email.isEmpty()) continue;
    if (reachable) {
      try {
        const auto entry = store_.read(CREDENTIAL_SERVICE, account.email, unlock);
        account.password = entry ? entry->secret : QString();
        if (entry && !entry->directories.isEmpty() && !entry->directories.contains(directory)) {
          // So that another directory dropping the address leaves the entry to this one. A
          // failure is left to the next save, which writes the entry and records it there.
          try {
            store_.record_use(CREDENTIAL_SERVICE, account.email, directory);
          } catch (const CredentialStoreError&) {
          }
        }
        continue;
      } catch (const CredentialUnreadableError& e) {
        unlock = CredentialStore::Unlock::DontAsk;
        if (result.store_error.isEmpty()) result.store_error = QString::fromStdString(e.what());
      } catch (const CredentialStoreError& e) {
        reachable = false;
        result.store_error = QString::fromStdString(e.what());
      }
    }
    unknown_passwords_.insert(account.email);
    if (!result.passwords_not_loaded.contains(account.email))
      result.passwords_not_loaded << account.email;
  }
  return result;
}
