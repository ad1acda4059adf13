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

  // What became of each recipient, the To address first; some may be refused. Throws
  // SmtpError or ReplyMessageError, with the text the user is shown, when nobody got it.
  SendOutcome send(const Account& account, const ReplyMessage& reply, const QStringList& bcc) const;
  // "The reply was sent to {k} of {n} recipient(s).\n\nRefused by the server:\n" and a line
  // "{address}: {answer}" for each refused recipient, at most `max_lines`, then
  // "...and {m} more".
  static QString partly_sent_text(const SendOutcome& outcome, qsizetype max_lines);

  // The entries of a comma-separated BCC field without "@", an empty entry included (so a
  // trailing comma counts); none when the field is blank.
  static QStringList invalid_bcc_entries(const QString& field);
  // The addresses of a BCC field: split at commas, trimmed, empty entries dropped, duplicates
  // kept (each is sent to).
  static QStringList bcc_list(const QString& field);

 private:
  SmtpSettings settings_;
};
