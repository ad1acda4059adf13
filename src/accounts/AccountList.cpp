/*
 * Copies out the rows that have an address, with `select` cleared and text trimmed except
 * `last_checked`, leaving the stored rows untouched.
 */
#include "AccountList.h"

std::vector<Account> AccountList::get_all_accounts() const {
  std::vector<Account> accounts;
  for (const Account& row : rows_) {
    if (!row.has_address()) continue;
    Account a = row;
    a.select = false;
    for (const ColumnDef& column : COLUMNS)
      if (column.key != "select" && column.key != "last_checked")
        a.set_text(column.key, a.text(column.key).trimmed());
    accounts.push_back(std::move(a));
  }
  return accounts;
}
