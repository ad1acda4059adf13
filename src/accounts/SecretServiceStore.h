// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CredentialStore.h"

// The desktop's Secret Service (GNOME Keyring, KeePassXC, KWallet) through libsecret. Entries
// carry the attributes "service" and "username"; any schema name matches on reading and
// removing, so entries made by other tools with those attributes are found. libsecret takes
// attributes and secrets as C strings: a name holding a control character, or a secret holding
// a NUL, is refused rather than cut short into another entry's name or a shorter secret.
class SecretServiceStore : public CredentialStore {
 public:
  void write(const QString& service, const QString& user, const QString& secret) override;
  std::optional<QString> read(const QString& service, const QString& user) override;
  void remove(const QString& service, const QString& user) override;
};
