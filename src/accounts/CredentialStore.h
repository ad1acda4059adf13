// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// The store cannot be reached or refused the request; the text says why, never the secret.
class CredentialStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The entry exists, but its secret could not be had: the keyring holding it stays locked (the
// unlock was refused, or there was no one to ask), or the secret is not text. The store itself
// answers, so other entries may still be read.
class CredentialUnreadableError : public CredentialStoreError {
 public:
  using CredentialStoreError::CredentialStoreError;
};

// An entry's secret and the working directories recorded on it as using it. An entry that the
// program did not make (an earlier version, another tool, the user by hand) has no record.
struct StoredCredential {
  QString secret;
  QStringList directories;  // canonical absolute paths; empty: no record
};

// The desktop's store of secrets, one entry per (service, user name). Entries that the program
// makes record the directories whose accounts files use them, so that one directory dropping an
// address does not take the password from another; an entry without a record is never removed.
class CredentialStore {
 public:
  // Whether a locked entry may be unlocked, which may put a question to the user.
  enum class Unlock { Ask, DontAsk };

  virtual ~CredentialStore() = default;

  // Replaces the secret of the entry, or creates it with `directory` as its record. An entry
  // that has a record gets `directory` added; one without stays without. Throws
  // CredentialStoreError (CredentialUnreadableError when the entry stays locked).
  virtual void write(const QString& service, const QString& user, const QString& secret,
                     const QString& directory) = 0;
  // The entry, or none when there is no such entry. Throws CredentialUnreadableError when it
  // exists but its secret cannot be had, CredentialStoreError when the store fails.
  virtual std::optional<StoredCredential> read(const QString& service, const QString& user,
                                               Unlock unlock) = 0;
  // Adds `directory` to the record of an entry that has one; asks nothing, so a locked entry
  // stays as it is. Throws CredentialStoreError.
  virtual void record_use(const QString& service, const QString& user,
                          const QString& directory) = 0;
  // Takes `directory` off the entry's record and removes the entry when no directory is left.
  // An entry that does not record `directory` stays as it is. Throws CredentialStoreError
  // (CredentialUnreadableError when the entry stays locked).
  virtual void release(const QString& service, const QString& user, const QString& directory) = 0;
};

// The service name of the program's entries; the user name is the account's address.
inline const QString CREDENTIAL_SERVICE = QStringLiteral("Corvantis");
