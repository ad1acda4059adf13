// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "CsvFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <string_view>
#include <vector>

// The account table as a CSV file, the form it is exchanged in with spreadsheets: UTF-8, a
// header naming the eight text fields, one account per record. Passwords are in the clear:
// the user decides where the file goes.
class AccountsCsv {
 public:
  // The columns written, in this order; reading looks for the same names: the grid's columns
  // but the tick box.
  static constexpr std::array<std::string_view, COLUMNS.size() - 1> FIELDS = [] {
    static_assert(COLUMNS[0].key == "select");
    std::array<std::string_view, COLUMNS.size() - 1> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = COLUMNS[i + 1].key;
    return fields;
  }();

  // A header with every field, then a record per account; CR LF after each, no byte-order
  // mark.
  static QByteArray write(const std::vector<Account>& accounts);

  // The accounts of a file, in file order, each starting from DEFAULTS; records without an
  // address are left out. A leading byte-order mark is skipped. Throws CsvError when the
  // bytes are not UTF-8, a quote is left open, a record lacks the cell of a column a field is
  // taken from (see field_column), an address holds a control character or a password a NUL.
  static std::vector<Account> read(const QByteArray& bytes);

  // The header names a field is recognised by: the name itself, or, failing that, the first
  // header that is the name once trimmed, lower-cased and with spaces as underscores.
  static QString normalised_header(const QString& header);
  // The column `field` is taken from, or -1 when no header names it.
  static int field_column(const QStringList& header, std::string_view field);

  // For adding imported accounts to a table holding `present` addresses: the accounts whose
  // address (any letter case) is neither present nor earlier in the list, in order.
  struct Additions {
    std::vector<Account> added;
    int skipped = 0;
  };
  static Additions additions(const QStringList& present, const std::vector<Account>& imported);
};
