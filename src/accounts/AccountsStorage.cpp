// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsStorage.h"

#include "AccountsFile.h"

#include <QFileInfo>

AccountsStorage::AccountsStorage(CredentialStore& store, QString path)
    : store_(store), file_(std::move(path)) {}

AccountsStorage::SaveResult AccountsStorage::save(const std::vector<Account>& accounts) {
  SaveResult result;
  bool reachable = true;
  for (const Account& account : accounts) {
    if (account.password.isEmpty() && unknown_passwords_.contains(account.email)) continue;
    if (reachable) {
      try {
        store_.write(CREDENTIAL_SERVICE, account.email, account.password);
        unknown_passwords_.remove(account.email);
        continue;
      } catch (const CredentialStoreError& e) {
        // One failure means the store is out of reach; the rest would fail the same way.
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
    // A password this table never read (the store was out of reach at the load) may be the
    // only copy of it: an address corrected since then must not take it away.
    if (unknown_passwords_.remove(address)) continue;
    if (reachable) {
      try {
        store_.remove(CREDENTIAL_SERVICE, address);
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
  bool reachable = true;
  for (Account& account : result.accounts) {
    if (!account.password.isEmpty() || account.email.isEmpty()) continue;
    if (reachable) {
      try {
        account.password = store_.read(CREDENTIAL_SERVICE, account.email).value_or(QString());
        continue;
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
