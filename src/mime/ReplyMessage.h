// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ReplyMessageError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The reply to one message, as it goes to the SMTP server: a multipart/mixed container with
// From, To, Subject, the threading fields, Date and Message-ID, and one text/plain part (see
// PlainTextPart). Long header fields are folded (see HeaderField), so no line passes 998
// octets. No Cc or Bcc field is written: blind copies live in the envelope only.
struct ReplyMessage {
  QString from;         // the account's address
  QString to;           // as typed; trimmed here
  QString subject;      // already made by reply_subject
  QString in_reply_to;  // the original's Message-ID; no threading fields when empty
  QString text;         // trimmed here
  QDateTime date;       // the Date field; the current local time when left invalid
  QString message_id;   // the Message-ID field; a fresh one for the sender's domain when empty

  // "Re: " before a subject, unless it already begins with "re:" in any letter case.
  static QString reply_subject(const QString& original);

  // The message with CRLF line ends, under `boundary` (a fresh one when empty). Throws
  // ReplyMessageError for an address or Message-ID holding a line break, which would
  // otherwise start a header field of its own, or one too long for a header line.
  QByteArray build(QByteArray boundary = {}) const;

  // RFC 5322 date-time of `when` in its own offset, English names whatever the locale:
  // "Wed, 16 Dec 2026 09:05:07 +0100".
  static QByteArray date_value(const QDateTime& when);
  // "<time.random@domain>", the domain that of `sender` (after its last "@"), or "localhost"
  // when that is no plain domain name.
  static QString fresh_message_id(const QString& sender, const QDateTime& when);
};
