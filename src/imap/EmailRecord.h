// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"

#include <QString>
#include <optional>

// One fetched message, or one error row of the message list.
struct EmailRecord {
  QString date;
  QString from;
  QString subject;
  QString body;
  QString message_id;  // empty only in an error row
  bool is_unread = false;
  std::optional<QString> folder;  // none in an error row; readers take none as "INBOX"
  // Completed by the check run:
  QString account;
  Account _acc_data;
  bool is_new = false;

  QString folder_or_inbox() const { return folder.value_or(QStringLiteral("INBOX")); }
};
