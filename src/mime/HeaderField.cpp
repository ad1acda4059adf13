// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeaderField.h"

#include "ReplyMessageError.h"

#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

// RFC 2047 section 2: an encoded word has at most 75 characters, a line holding one at most 76.
constexpr qsizetype WORD_LIMIT = 75;
constexpr qsizetype ENCODED_LINE_LIMIT = 76;

// ASCII that may stand in a header field as it is: no control character but TAB.
bool printable_ascii(const QString& value) {
  for (QChar ch : value)
    if ((ch.unicode() < 0x20 && ch != QLatin1Char('\t')) || ch.unicode() > 0x7E) return false;
  return true;
}

bool is_wsp(char ch) { return ch == ' ' || ch == '\t'; }

// The characters RFC 2047 allows as themselves in a phrase; "_" stands for a space.
QByteArray q_text(QByteArrayView utf8) {
  QByteArray out;
  for (const char c : utf8) {
    const uchar ch = uchar(c);
    const bool alnum =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (alnum || QByteArrayView("!*+-/").contains(c))
      out += c;
    else if (ch == ' ')
      out += '_';
    else
      out += '=' + QByteArray::number(ch, 16).rightJustified(2, '0').toUpper();
  }
  return out;
}

QByteArray encoded_word(char encoding, QByteArrayView utf8) {
  const QByteArray text = encoding == 'q' ? q_text(utf8) : utf8.toByteArray().toBase64();
  return "=?utf-8?" + QByteArray(1, encoding) + '?' + text + "?=";
}

// The value as encoded words that split no character: the first within `first_limit`
// characters, the others within WORD_LIMIT.
QList<QByteArray> encoded_words(char encoding, const QString& value, qsizetype first_limit) {
  QList<QByteArray> words;
  QByteArray bytes;  // of the word being filled
  qsizetype limit = first_limit;
  for (qsizetype i = 0; i < value.size();) {
    const qsizetype n =
        value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate() ? 2 : 1;
    const QByteArray character = value.mid(i, n).toUtf8();
    i += n;
    if (!bytes.isEmpty() && encoded_word(encoding, bytes + character).size() > limit) {
      words << encoded_word(encoding, bytes);
      bytes.clear();
      limit = WORD_LIMIT;
    }
    bytes += character;
  }
  words << encoded_word(encoding, bytes);
  return words;
}

qsizetype total_size(const QList<QByteArray>& words) {
  qsizetype size = 0;
  for (const QByteArray& w : words) size += w.size();
  return size;
}

// The whole value as encoded words, one per line; whichever of B and Q is shorter (B when they
// tie). The white space between adjacent words is folding, which a reader drops (RFC 2047
// section 6.2), so the words decode to the value as it was.
QList<QByteArray> encoded_lines(const QByteArray& prefix, const QString& value) {
  // Room on the first line for at least one character, even after a long field name.
  const qsizetype first =
      std::max<qsizetype>(24, std::min(WORD_LIMIT, ENCODED_LINE_LIMIT - prefix.size()));
  const QList<QByteArray> b = encoded_words('b', value, first);
  const QList<QByteArray> q = encoded_words('q', value, first);
  QList<QByteArray> lines = total_size(q) < total_size(b) ? q : b;
  lines.first().prepend(prefix);
  for (qsizetype n = 1; n < lines.size(); ++n) lines[n].prepend(' ');
  return lines;
}

// RFC 5322 section 2.2.3 folding: a line break goes before white space, which stays as the
// next line's first character, so unfolding gives the value back. Each line holds something
// besides white space; a run too long for LINE_LIMIT keeps a longer line of its own.
QList<QByteArray> folded_lines(const QByteArray& prefix, const QByteArray& value) {
  // Pieces of white space then non-white space; the first may lack the one, the last carries
  // any white space at the end.
  QList<QByteArray> pieces;
  qsizetype start = 0;
  for (qsizetype i = 1; i < value.size(); ++i) {
    const bool word_ends = is_wsp(value[i]) && !is_wsp(value[i - 1]);
    if (word_ends &&
        std::any_of(value.begin() + i, value.end(), [](char c) { return !is_wsp(c); })) {
      pieces << value.mid(start, i - start);
      start = i;
    }
  }
  pieces << value.mid(start);

  QList<QByteArray> lines = {prefix + pieces.first()};
  for (qsizetype n = 1; n < pieces.size(); ++n) {
    if (lines.last().size() + pieces[n].size() <= HeaderField::LINE_LIMIT)
      lines.last() += pieces[n];
    else
      lines << pieces[n];
  }
  return lines;
}

qsizetype longest(const QList<QByteArray>& lines) {
  qsizetype size = 0;
  for (const QByteArray& line : lines) size = std::max(size, line.size());
  return size;
}

// Free text as lines: on one line when it fits, else folded at its white space when that
// keeps every line within the limit, else encoded words.
QList<QByteArray> text_lines(const QByteArray& prefix, const QString& value) {
  const QByteArray one_line = prefix + HeaderField::value(value);
  if (one_line.size() <= HeaderField::LINE_LIMIT) return {one_line};
  if (printable_ascii(value)) {
    const QList<QByteArray> folded = folded_lines(prefix, value.toLatin1());
    if (longest(folded) <= HeaderField::LINE_LIMIT) return folded;
  }
  return encoded_lines(prefix, value);
}

QByteArray field(const QList<QByteArray>& lines) { return lines.join("\r\n") + "\r\n"; }

void refuse_too_long(const QList<QByteArray>& lines, const char* what) {
  if (longest(lines) > HeaderField::HARD_LIMIT)
    throw ReplyMessageError(std::string("the ") + what + " is too long for one header line");
}

// "Name <address>", the address in printable ASCII: the name and the address.
std::optional<std::pair<QString, QString>> named_address(const QString& value) {
  static const QRegularExpression named(QStringLiteral("^([^<]*\\S)\\s*<([\\x21-\\x7e]+)>$"));
  const QRegularExpressionMatch m = named.match(value);
  if (!m.hasMatch() || m.captured(2).contains(QLatin1Char('<')) ||
      m.captured(2).contains(QLatin1Char('>')))
    return std::nullopt;
  return std::pair{m.captured(1), m.captured(2)};
}

}  // namespace

QByteArray HeaderField::text(const QByteArray& name, const QString& value) {
  return field(text_lines(name + ": ", value));
}

QByteArray HeaderField::address(const QByteArray& name, const QString& value, const char* what) {
  const QByteArray prefix = name + ": ";
  const QByteArray one_line = prefix + address_value(value);
  if (one_line.size() <= LINE_LIMIT) return one_line + "\r\n";
  const auto named = named_address(value);
  if (!named) return verbatim(name, value, what);
  // The name may be encoded words (RFC 2047 section 5); the address never is.
  QList<QByteArray> lines = text_lines(prefix, named->first);
  const QByteArray address = " <" + named->second.toLatin1() + ">";
  if (lines.last().size() + address.size() <= LINE_LIMIT)
    lines.last() += address;
  else
    lines << address;
  refuse_too_long(lines, what);
  return field(lines);
}

QByteArray HeaderField::verbatim(const QByteArray& name, const QString& value, const char* what) {
  const QByteArray prefix = name + ": ";
  const QByteArray one_line = prefix + HeaderField::value(value);
  if (one_line.size() <= LINE_LIMIT) return one_line + "\r\n";
  // Beyond printable ASCII the value is encoded words already (as a short one is): several of
  // them, folded, carry it whole.
  if (!printable_ascii(value)) return field(text_lines(prefix, value));
  const QList<QByteArray> lines = folded_lines(prefix, value.toLatin1());
  refuse_too_long(lines, what);
  return field(lines);
}

QByteArray HeaderField::value(const QString& value) {
  if (printable_ascii(value)) return value.toLatin1();
  const QByteArray utf8 = value.toUtf8();
  const QByteArray q = encoded_word('q', utf8), b = encoded_word('b', utf8);
  return q.size() < b.size() ? q : b;
}

QByteArray HeaderField::address_value(const QString& value) {
  // Only the name may be an encoded word (RFC 2047 section 5); an encoded address would be no
  // address at all to the reader's program.
  const auto named = printable_ascii(value) ? std::nullopt : named_address(value);
  if (!named) return HeaderField::value(value);
  return HeaderField::value(named->first) + " <" + named->second.toLatin1() + ">";
}
