// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

// The store cannot be reached or refused the request; the text says why, never the secret.
class CredentialStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The desktop's store of secrets, one entry per (service, user name).
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Creates or replaces the entry's secret. Throws CredentialStoreError.
  virtual void write(const QString& service, const QString& user, const QString& secret) = 0;
  // The entry's secret, or none when there is no such entry. Throws CredentialStoreError.
  virtual std::optional<QString> read(const QString& service, const QString& user) = 0;
  // Removes the entry; no entry is no error. Throws CredentialStoreError.
  virtual void remove(const QString& service, const QString& user) = 0;
};

// The service name of the program's entries; the user name is the account's address.
inline const QString CREDENTIAL_SERVICE = QStringLiteral("Corvantis");
