// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MimePart.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Header text for display: encoded words (RFC 2047) decoded and joined; raw 8-bit headers read
// as UTF-8. No value gives the empty text. An encoded word that cannot be decoded (a charset
// nobody knows, B text that is not base64) stays as written, so one odd header never hides
// a message.
QString decode_mime(const std::optional<QByteArray>& value);

// The plain-text body of a message: the first text/plain part in pre-order, else the first
// HTML part that gives text, attachments skipped; trimmed.
QString extract_body(const MimePart& message);

// HTML to plain text: style and script elements dropped, line-break tags and closing block
// tags to line breaks, other tags removed, character references decoded, blank lines dropped.
QString html_to_text(const QString& html);

// HTML character references decoded the way HTML5 does.
QString decode_html_references(const QString& text);

// A Date header's value as "YYYY-MM-DD HH:MM" in the header's own zone, or none when it does
// not parse as an RFC 5322 date (obsolete forms included).
std::optional<QString> format_message_date(const QString& value);

// Python-style white space (str.isspace), which the trimming rules use.
bool is_unicode_space(QChar ch);
QString trim_unicode_space(const QString& text);

// The record fields decoded from one message's raw bytes.
struct DecodedMessage {
  QString subject;
  QString from;
  QString date;
  QString message_id;
  QString body;
};

// Decodes a fetched message. `address` and `number` (the sequence number the server gave)
// make up an identifier for a message without Message-ID. Never fails.
DecodedMessage decode_message(const QByteArray& raw, const QString& address, const QString& number);
