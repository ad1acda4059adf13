// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsFile.h"

#include "JsonText.h"

using nlohmann::ordered_json;

// Turns accounts into JSON text and back, with both directions walking COLUMNS so a field has the
// same member name when written and when read. Writing puts fixed values where the tick and the
// password would go, so neither reaches the file. Reading is all or nothing: the first bad entry
// throws, and no partial list comes out.
QByteArray AccountsFile::serialize(const std::vector<Account>& accounts) {
  ordered_json array = ordered_json::array();
  for (const Account& account : accounts) {
    ordered_json object = ordered_json::object();
    for (const ColumnDef& column : COLUMNS) {
      const std::string key(column.key);
      if (column.key == "select")
        object[key] = false;
      else if (column.key == "password")
        object[key] = "";
      else
        object[key] = utf8(account.text(column.key));
    }
    array.push_back(std::move(object));
  }
  return to_json_text(array);
}

std::vector<Account> AccountsFile::parse(const QByteArray& bytes) {
  ordered_json document;
  try {
    document = parse_json_text(bytes);
  } catch (const JsonTextError& e) {
    // Rethrown as this format's own error, the type AccountsStorage::load catches in order to keep
    // a copy of the file.
    throw AccountsFileError(e.what());
  }
  if (!document.is_array()) throw AccountsFileError("the file does not hold a list of accounts");

  std::vector<Account> accounts;
  accounts.reserve(document.size());
  for (std::size_t i = 0; i < document.size(); ++i) {
    const ordered_json& element = document[i];
    if (!element.is_object())
      throw AccountsFileError("entry " + std::to_string(i + 1) + " of the list is not an account");
    Account account;
    for (const ColumnDef& column : COLUMNS) {
      const auto member = element.find(std::string(column.key));
      if (member == element.end()) continue;
      // The type is tested first because get<bool>() throws on other JSON types; a 1 or "true"
      // therefore counts as unticked.
      if (column.key == "select")
        account.select = member->is_boolean() && member->get<bool>();
      else
        account.set_text(column.key, json_to_cell_text(*member));
    }
    // The secret store takes both as C strings: a NUL would end the address early, naming
    // another account's entry, and cut the password short.
    const std::string entry = "entry " + std::to_string(i + 1) + " of the list";
    if (holds_control_character(account.email))
      throw AccountsFileError("the address of " + entry + " holds a control character");
    if (account.password.contains(QChar(0)))
      throw AccountsFileError("the password of " + entry + " holds a NUL character");
    accounts.push_back(std::move(account));
  }
  return accounts;
}
