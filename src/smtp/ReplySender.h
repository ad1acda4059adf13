// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "ReplyMessage.h"
#include "SmtpSession.h"

#include <QStringList>

// Sends a reply through the account's SMTP server: the message to its To address, blind copies
// in the envelope only. Every address is checked before anything goes on the network.
class ReplySender {
 public:
  explicit ReplySender(SmtpSettings settings = {}) : settings_(std::move(settings)) {}

  // Throws SmtpError or ReplyMessageError with the text the user is shown.
  void send(const Account& account, const ReplyMessage& reply, const QStringList& bcc) const;

  // The entries of a comma-separated BCC field without "@", an empty entry included (so a
  // trailing comma counts); none when the field is blank.
  static QStringList invalid_bcc_entries(const QString& field);
  // The addresses of a BCC field: split at commas, trimmed, empty entries dropped, duplicates
  // kept (each is sent to).
  static QStringList bcc_list(const QString& field);

 private:
  SmtpSettings settings_;
};
