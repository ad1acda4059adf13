// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>

// Per account (by address, in the order first added), the identifiers of the messages checks
// have found, each with the local day it was first found ("YYYYmmdd"). Entries are JSON
// objects with `id` and `ts` (further members read from the file are kept); an older file
// form held bare identifier strings, which stay strings until pruned. Identifiers are kept in
// the form SeenId gives them (an absurdly long one as a digest), and looked up in that form.
class SeenStore {
 public:
  SeenStore() = default;

  // Takes content of any shape and keeps only the usable parts: accounts mapped to arrays;
  // in those, identifier strings and objects whose `id` is text. A `ts` that is not text is
  // dropped from its entry. Sets `*dropped_anything` when something was left out.
  static SeenStore from_json(const nlohmann::ordered_json& json, bool* dropped_anything = nullptr);
  const nlohmann::ordered_json& json() const { return json_; }

  bool empty() const { return json_.empty(); }
  std::size_t account_count() const { return json_.size(); }
  bool has_account(const QString& address) const;
  // The account's entries (objects or bare strings), in order; empty for an unknown account.
  const nlohmann::ordered_json& entries(const QString& address) const;
  // The identifier text of an entry, whichever its form (a digest for a long identifier).
  static QString entry_id(const nlohmann::ordered_json& entry);

  // Adds an empty list for an account the store does not know yet.
  void add_account(const QString& address);
  // Adds an entry for the message identifier `id` at the end of the account's list, adding
  // the account at the end if new.
  void append(const QString& address, const QString& id, const QString& ts);
  // Keeps only the last `limit` entries of the account.
  void keep_last(const QString& address, std::size_t limit);

  bool operator==(const SeenStore& other) const { return json_ == other.json_; }

 private:
  explicit SeenStore(nlohmann::ordered_json json) : json_(std::move(json)) {}
  nlohmann::ordered_json json_ = nlohmann::ordered_json::object();
};

// The seen store, pruned: entries stamped before `days` days ago go, as do entries without a
// stamp; bare identifiers become entries stamped with the cutoff day. Every account stays, in
// order, also with an empty list. The input is not changed.
SeenStore cleanup_old_seen_data(const SeenStore& store, int days = 30,
                                const QDateTime& now = QDateTime::currentDateTime());

// Entries kept per account: the ones added last.
inline constexpr std::size_t SEEN_LIMIT = 500;

// The seen store's file, in the working directory.
inline const QString SEEN_FILE = QStringLiteral("seen_emails.json");
