// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CredentialStore.h"

// The desktop's Secret Service (GNOME Keyring, KeePassXC, KWallet) through libsecret. Entries
// carry the attributes "service" and "username" and are found by those two alone, whatever
// schema name they carry, so entries made by other tools with those attributes are found.
//
// The record of directories is one attribute per directory: "corvantis-dir-" and 32 hex digits
// of the SHA-256 of the directory's path (a stable name of fixed form, whatever characters the
// path holds), with the path as its value, so that `secret-tool search --all` shows who uses an
// entry. Reads look without unlocking first, so that a locked entry is told apart from a missing
// one, and then ask the service to unlock it; headless, with no one to ask, the service refuses
// at once.
//
// libsecret takes attributes and secrets as C strings: a name holding a control character, or
// a secret holding a NUL, is refused rather than cut short into another entry's name or a
// shorter secret.
class SecretServiceStore : public CredentialStore {
 public:
  // New entries go to `collection`, an alias or a collection's D-Bus path.
  explicit SecretServiceStore(QString collection = QStringLiteral("default"));

  void write(const QString& service, const QString& user, const QString& secret,
             const QString& directory) override;
  std::optional<StoredCredential> read(const QString& service, const QString& user,
                                       Unlock unlock) override;
  void record_use(const QString& service, const QString& user, const QString& directory) override;
  void release(const QString& service, const QString& user, const QString& directory) override;

  // Removes every matching entry, whatever its record; no entry is no error. For tools and
  // tests that clean up after themselves.
  void remove(const QString& service, const QString& user);

  // The attribute that records `directory` on an entry.
  static QString directory_attribute(const QString& directory);

 private:
  QString collection_;
};
