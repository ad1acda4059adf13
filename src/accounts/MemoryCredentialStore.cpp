// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoryCredentialStore.h"

#include <algorithm>

void MemoryCredentialStore::check_reachable() const {
  if (!reachable_) throw CredentialStoreError("the secret service is not available");
}

void MemoryCredentialStore::check_unlocked(const Entry& entry, Unlock unlock) {
  if (!entry.locked) return;
  if (unlock == Unlock::Ask) ++unlock_requests_;
  throw CredentialUnreadableError("the keyring stays locked");
}

void MemoryCredentialStore::write(const QString& service, const QString& user,
                                  const QString& secret, const QString& directory) {
  ++writes_;
  check_reachable();
  const auto it = entries_.find({service, user});
  if (it == entries_.end()) {
    entries_.insert({service, user}, Entry{secret, {directory}});
    return;
  }
  check_unlocked(*it, Unlock::Ask);
  it->secret = secret;
  if (!it->directories.isEmpty()) it->directories.insert(directory);
}

std::optional<StoredCredential> MemoryCredentialStore::read(const QString& service,
                                                            const QString& user, Unlock unlock) {
  ++reads_;
  check_reachable();
  const auto it = entries_.constFind({service, user});
  if (it == entries_.constEnd()) return std::nullopt;
  check_unlocked(*it, unlock);
  return StoredCredential{it->secret, directories(service, user)};
}

void MemoryCredentialStore::record_use(const QString& service, const QString& user,
                                       const QString& directory) {
  check_reachable();
  const auto it = entries_.find({service, user});
  if (it == entries_.end() || it->locked || it->directories.isEmpty()) return;
  it->directories.insert(directory);
}

void MemoryCredentialStore::release(const QString& service, const QString& user,
                                    const QString& directory) {
  check_reachable();
  const auto it = entries_.find({service, user});
  if (it == entries_.end() || !it->directories.contains(directory)) return;
  check_unlocked(*it, Unlock::Ask);
  it->directories.remove(directory);
  if (it->directories.isEmpty()) entries_.erase(it);
}

void MemoryCredentialStore::put(const QString& service, const QString& user, const QString& secret,
                                const QStringList& directories) {
  entries_.insert({service, user}, Entry{secret, {directories.begin(), directories.end()}});
}

void MemoryCredentialStore::set_locked(const QString& service, const QString& user, bool locked) {
  const auto it = entries_.find({service, user});
  if (it != entries_.end()) it->locked = locked;
}

QHash<QPair<QString, QString>, QString> MemoryCredentialStore::entries() const {
  QHash<QPair<QString, QString>, QString> secrets;
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
    secrets.insert(it.key(), it->secret);
  return secrets;
}

QStringList MemoryCredentialStore::directories(const QString& service, const QString& user) const {
  const auto it = entries_.constFind({service, user});
  if (it == entries_.constEnd()) return {};
  QStringList list(it->directories.begin(), it->directories.end());
  list.sort();
  return list;
}
