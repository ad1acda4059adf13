// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// One header field of an outgoing message, written "Name: value" with CRLF after each line. A
// field that fits in 78 octets is one line, its value as value() or address_value() gives it;
// a longer one is folded so that its lines stay within 78 octets where the value allows and
// never pass 998 (RFC 5322 section 2.1.1), and reads back as the same value.
class HeaderField {
 public:
  static constexpr qsizetype LINE_LIMIT = 78;
  static constexpr qsizetype HARD_LIMIT = 998;

  // Free text (Subject). Printable ASCII folds at its white space; text that holds other
  // characters, or a run of more than a line without white space, becomes RFC 2047 encoded
  // words of whole characters, one per line, each line within 76 octets.
  static QByteArray text(const QByteArray& name, const QString& value);
  // An address field: of "Name <address>" the name is written as text() writes it and the
  // address in angle brackets follows it; anything else as verbatim(). `what` names the value
  // in the error.
  static QByteArray address(const QByteArray& name, const QString& value, const char* what);
  // A value that must reach the reader as written (an address, a Message-ID): folded only at
  // its white space, never encoded. Throws ReplyMessageError when it is long and holds more
  // than printable ASCII, or when a line would pass 998 octets.
  static QByteArray verbatim(const QByteArray& name, const QString& value, const char* what);

  // A value on one line: unchanged when it is printable ASCII (TAB included), else one RFC 2047
  // word in UTF-8, B or Q, whichever is shorter (B when they tie). Line breaks and other
  // control characters thus never reach the header raw.
  static QByteArray value(const QString& value);
  // An address field's value on one line: as value(), but of "Name <address>" only the name is
  // encoded, so the address stays readable.
  static QByteArray address_value(const QString& value);
};
