// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoryCredentialStore.h"

// Keeps the secrets in a hash under the pair of service and user name. write and read count the
// call before they check whether the store is reachable, so refused attempts count too; remove
// counts nothing. While unreachable, all three throw before touching the entries.
void MemoryCredentialStore::write(const QString& service, const QString& user,
                                  const QString& secret) {
  ++writes_;
  if (!reachable_) throw CredentialStoreError("the secret service is not available");
  entries_.insert({service, user}, secret);
}

std::optional<QString> MemoryCredentialStore::read(const QString& service, const QString& user) {
  ++reads_;
  if (!reachable_) throw CredentialStoreError("the secret service is not available");
  const auto it = entries_.constFind({service, user});
  if (it == entries_.constEnd()) return std::nullopt;
  return *it;
}

void MemoryCredentialStore::remove(const QString& service, const QString& user) {
  if (!reachable_) throw CredentialStoreError("the secret service is not available");
  entries_.remove({service, user});
}
