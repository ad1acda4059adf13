// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainTextPart.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// RFC 5322 section 2.1.1: no line of a message may pass 998 octets without its CRLF.
constexpr qsizetype LINE_LIMIT = 998;
// RFC 2045 section 6.7: an encoded line ends in "=" at the 76th character at the latest.
constexpr qsizetype QP_TEXT_LIMIT = 75;

bool any_line_too_long(const QByteArray& text) {
  const QList<QByteArray> lines = text.split('\n');
  return std::any_of(lines.begin(), lines.end(), [](const QByteArray& line) {
    return line.size() - (line.endsWith('\r') ? 1 : 0) > LINE_LIMIT;
  });
}

QByteArray qp_line(const QByteArray& line) {
  QByteArray out, current;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const uchar ch = uchar(line[i]);
    const bool at_end = i + 1 == line.size();
    const bool literal =
        (ch >= 33 && ch <= 126 && ch != '=') || ((ch == ' ' || ch == '\t') && !at_end);
    const QByteArray piece =
        literal ? QByteArray(1, char(ch))
                : '=' + QByteArray::number(ch, 16).rightJustified(2, '0').toUpper();
    if (current.size() + piece.size() > QP_TEXT_LIMIT) {
      out += current + "=\r\n";
      current.clear();
    }
    current += piece;
  }
  return out + current;
}

}  // namespace

PlainTextPart PlainTextPart::of(const QString& text) {
  // Canonical form first (RFC 2046 section 4.1.1), whatever the encoding: every line end CRLF.
  // A line or paragraph separator, as Shift+Enter puts into the reply text, is a line end too.
  static const QRegularExpression line_end(QStringLiteral("\\r\\n|\\r|\\n|\\x{2028}|\\x{2029}"));
  const QString crlf = QString(text).replace(line_end, QStringLiteral("\r\n"));
  const bool ascii =
      std::all_of(crlf.begin(), crlf.end(), [](QChar ch) { return ch.unicode() < 0x80; });
  if (!ascii) {
    PlainTextPart part{
        "Content-Type: text/plain; charset=\"utf-8\"\r\nMIME-Version: 1.0\r\n"
        "Content-Transfer-Encoding: base64\r\n",
        {}};
    const QByteArray encoded = crlf.toUtf8().toBase64();
    for (qsizetype pos = 0; pos < encoded.size(); pos += 76)
      part.content += encoded.mid(pos, 76) + (pos + 76 < encoded.size() ? "\r\n" : "");
    return part;
  }
  const QByteArray crlf_text = crlf.toLatin1();
  const QByteArray type = "Content-Type: text/plain; charset=\"us-ascii\"\r\nMIME-Version: 1.0\r\n";
  // A line over 998 octets is refused by strict relays: it travels in shorter encoded lines.
  if (any_line_too_long(crlf_text))
    return {type + "Content-Transfer-Encoding: quoted-printable\r\n", quoted_printable(crlf_text)};
  return {type + "Content-Transfer-Encoding: 7bit\r\n", crlf_text};
}

QByteArray PlainTextPart::quoted_printable(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    line = qp_line(line);
  }
  return lines.join("\r\n");
}
