#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// A reply that cannot be built as asked; the text says why.
class ReplyMessageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reply to one message, as it goes to the SMTP server: a multipart/mixed container with
// From, To, Subject and the threading fields, and one text/plain part. No Date, Message-ID,
// Cc or Bcc field is written: blind copies live in the envelope only.
struct ReplyMessage {
  QString from;         // the account's address
  QString to;           // as typed; trimmed here
  QString subject;      // already made by reply_subject
  QString in_reply_to;  // the original's Message-ID; no threading fields when empty
  QString text;         // trimmed here

  // "Re: " before a subject, unless it already begins with "re:" in any letter case.
  static QString reply_subject(const QString& original);

  // The message with CRLF line ends, under `boundary` (a fresh one when empty). Throws
  // ReplyMessageError for an address or Message-ID holding a line break, which would
  // otherwise start a header field of its own.
  QByteArray build(QByteArray boundary = {}) const;

  // A header value: unchanged when it is printable ASCII (TAB included), else one RFC 2047
  // word in UTF-8, B or Q, whichever is shorter (B when they tie). Line breaks and other
  // control characters thus never reach the header raw.
  static QByteArray header_value(const QString& value);
  // An address field's value: as header_value, but of "Name <address>" only the name is
  // encoded, so the address stays readable.
  static QByteArray address_header_value(const QString& value);
};
