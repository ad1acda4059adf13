// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmtpReplyReader.h"

#include <algorithm>

namespace {

bool digit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

// Empty lines add no space: code 250 with the lines "a", "" and "b" gives "250 a b". The limit
// counts the code too, so a shortened text has 512 characters plus the dots.
QString SmtpReply::describe() const {
  QByteArray text = QByteArray::number(code);
  for (const QByteArray& line : lines) {
    if (line.isEmpty()) continue;
    text += ' ';
    for (char ch : line) {
      // A dialog shows this: a hostile server's megabyte of text stops here.
      if (text.size() >= MAX_DESCRIPTION) return QString::fromLatin1(text) + QStringLiteral("...");
      // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
      // it is unsigned, they fail the second.
      text += ch >= 0x20 && ch < 0x7F ? ch : '?';
    }
  }
  return QString::fromLatin1(text);
}

void SmtpReplyReader::feed(QByteArrayView bytes) {
  // Lines taken live on in their reply: drop them before growing.
  buffer_.remove(0, pos_);
  // An offset into the buffer, so it moves with the removed bytes: pos_ 10 and scanned_ 14 become
  // 0 and 4. It is never below pos_, so it cannot turn negative.
  scanned_ -= pos_;
  pos_ = 0;
  buffer_.append(bytes);
}

void SmtpReplyReader::reset() { *this = SmtpReplyReader(); }

// Takes lines until one ends a reply. Lines of an unfinished reply wait in partial_ between calls,
// so a reply may arrive in any number of pieces.
std::optional<SmtpReply> SmtpReplyReader::next() {
  if (broken_) throw SmtpProtocolError("the reply reader stopped at an earlier fault");
  try {
    for (;;) {
      // Bytes searched before hold no line end: a trickled line is scanned once.
      const qsizetype lf = buffer_.indexOf('\n', std::max(pos_, scanned_));
      if (lf < 0) {
        scanned_ = buffer_.size();
        // Limits the buffer when no line end ever comes; the check further down is for long lines
        // that arrived whole.
        if (buffer_.size() - pos_ > MAX_LINE)
          throw SmtpProtocolError("a reply line is longer than 64 KiB");
        return std::nullopt;
      }
      QByteArrayView line = QByteArrayView(buffer_).sliced(pos_, lf - pos_);
      if (line.endsWith('\r')) line.chop(1);
      if (line.size() > MAX_LINE) throw SmtpProtocolError("a reply line is longer than 64 KiB");
      pos_ = lf + 1;
      scanned_ = pos_;
      // A bare "250" is accepted and ends its reply; "250x" is not.
      if (line.size() < 3 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]) ||
          (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        throw SmtpProtocolError("a reply line does not start with a three-digit code");
      const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      // Each line taken appends an entry, even an empty one, so an empty list marks the first line
      // of a reply.
      if (partial_.lines.isEmpty())
        partial_.code = code;
      else if (code != partial_.code)
        throw SmtpProtocolError("the lines of one reply carry different codes");
      partial_size_ += line.size();
      if (partial_size_ > MAX_REPLY) throw SmtpProtocolError("a reply is longer than 1 MiB");
      partial_.lines.append(line.size() > 4 ? line.sliced(4).toByteArray() : QByteArray());
      if (line.size() > 3 && line[3] == '-') continue;
      SmtpReply reply = std::move(partial_);
      partial_ = {};
      partial_size_ = 0;
      return reply;
    }
  } catch (const SmtpProtocolError&) {
    // After a fault it is unclear where the next reply starts, so next() keeps throwing until
    // reset().
    broken_ = true;
    throw;
  }
}
