// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"

#include <QByteArray>
#include <stdexcept>
#include <vector>

class AccountsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The accounts file's format: an array with one object per account, members in column order,
// `select` always false and `password` always empty (passwords live in the secret store).
class AccountsFile {
 public:
  static QByteArray serialize(const std::vector<Account>& accounts);

  // Reads leniently: members may be missing (empty text, clear tick box), extra members are
  // ignored, numbers show as their digits, and a non-empty `password` is kept as the password.
  // Throws AccountsFileError when the text is not JSON or not an array of objects, or when an
  // address holds a control character or a password a NUL.
  static std::vector<Account> parse(const QByteArray& bytes);
};
