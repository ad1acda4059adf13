#pragma once

#include "AccountsTable.h"

// An accounts table held as a plain list of rows, without a view.
class AccountList : public AccountsTable {
 public:
  std::vector<Account> get_all_accounts() const override;
  void load_accounts(const std::vector<Account>& accounts) override { rows_ = accounts; }
  void clear_all() override { rows_.clear(); }

  std::vector<Account>& rows() { return rows_; }
  const std::vector<Account>& rows() const { return rows_; }

 private:
  std::vector<Account> rows_;
};
