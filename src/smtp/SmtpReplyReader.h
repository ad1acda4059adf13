// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// A server reply that breaks the rules of RFC 5321 section 4.2: no three-digit code, lines of
// one reply with different codes, a line or a reply too long.
class SmtpProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One SMTP reply: its code and the text of each line, without the code and separator.
struct SmtpReply {
  int code = 0;
  QList<QByteArray> lines;

  // "250 first line second line": the code and the lines joined by spaces, with control
  // characters and bytes beyond ASCII shown as "?", for error texts.
  QString describe() const;
  static constexpr qsizetype MAX_DESCRIPTION = 512;
};

// Splits the bytes a server sends into replies. Lines may end in CRLF or a bare LF; a reply
// continues while its lines have "-" after the code ("250-SIZE 1000").
class SmtpReplyReader {
 public:
  static constexpr qsizetype MAX_LINE = 64 * 1024;     // RFC 5321 allows 512
  static constexpr qsizetype MAX_REPLY = 1024 * 1024;  // all lines of one reply together

  void feed(QByteArrayView bytes);
  // The next whole reply, or none until more bytes come. Throws SmtpProtocolError; the reader
  // then stays broken, as the session ends there.
  std::optional<SmtpReply> next();
  // Bytes received and not yet given out as part of a reply.
  bool has_pending() const { return pos_ < buffer_.size(); }
  void reset();

 private:
  QByteArray buffer_;
  qsizetype pos_ = 0;      // start of the first line not yet taken
  qsizetype scanned_ = 0;  // searched for a line end up to here
  SmtpReply partial_;
  qsizetype partial_size_ = 0;
  bool broken_ = false;
};
