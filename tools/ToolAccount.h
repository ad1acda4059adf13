// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the developer tools read from the command line, in one form for all of them: one
// account as a JSON object in the accounts-file form (with its password), and an extra
// certificate authority.
#include "AccountsFile.h"
#include "ToolCommandLine.h"

#include <QSslCertificate>
#include <QString>
#include <exception>

// Reads the account in `path` into `account`; gives the error text, or none. The file holds
// the account's password: one that others can read or change is refused.
inline QString read_tool_account(const QString& path, Account& account) {
  QByteArray data;
  if (const QString error = read_tool_file(path, data, true); !error.isEmpty()) return error;
  try {
    // The accounts file holds a list; a tool takes one account in the same form.
    const std::vector<Account> accounts = AccountsFile::parse("[" + data + "]");
    if (accounts.size() != 1) return QStringLiteral("the account file must hold one account");
    account = accounts[0];
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

// The certificates in `path` (none when `path` is empty); gives the error text, or none.
inline QString read_tool_ca(const QString& path, QList<QSslCertificate>& certificates) {
  if (path.isEmpty()) return {};
  QByteArray data;
  if (const QString error = read_tool_file(path, data); !error.isEmpty()) return error;
  certificates = QSslCertificate::fromData(data, QSsl::Pem);
  return certificates.isEmpty() ? QStringLiteral("no certificate in ") + path : QString();
}
