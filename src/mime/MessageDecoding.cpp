// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageDecoding.h"

#include "Charsets.h"
#include "HtmlEntityTable.h"

#include <QDate>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------- header text

struct Word {
  QByteArray text;      // plain text, or the encoded word's encoded text
  QByteArray encoding;  // "q" or "b"; empty for plain text
  QByteArray charset;   // small letters; empty for plain text
  QByteArray written;   // the encoded word as the header has it
  bool encoded() const { return !encoding.isEmpty(); }
};

// A run of neighbours that becomes one piece of text.
struct Chunk {
  enum Kind {
    PLAIN,       // plain pieces, joined with one space
    ENCODED,     // decoded bytes of encoded words in one charset
    AS_WRITTEN,  // an encoded word that cannot be decoded, kept as written
  };
  Kind kind;
  QByteArray bytes;
  QByteArray charset;  // of an ENCODED chunk
  QByteArray written;  // an ENCODED chunk's words as written, one space apart
};

// The cast to uchar matters where char is signed: the byte 0xC3 would otherwise compare as a
// negative number and pass for ASCII.
bool has_non_ascii(const QByteArray& value) {
  return std::any_of(value.begin(), value.end(), [](char ch) { return uchar(ch) >= 0x80; });
}

// Lines as str.splitlines() makes them of ASCII text.
QList<QByteArray> split_lines(const QByteArray& value) {
  QList<QByteArray> lines;
  QByteArray line;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char ch = value[i];
    if (ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\x1c' || ch == '\x1d' ||
        ch == '\x1e') {
      // CR LF is one break. A lone CR or LF ends a line as well, so two LFs in a row give an empty
      // line between them.
      if (ch == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      lines << line;
      line.clear();
    } else {
      line.append(ch);
    }
  }
  // Text after the last break counts only when there is some: "a\n" gives one line, and an empty
  // value gives none.
  if (!line.isEmpty()) lines << line;
  return lines;
}

const QRegularExpression& encoded_word() {
  // The lazy third group ends a word at the first "?=" after its text. The dot does not match a
  // line feed, so a word broken across lines stays plain text.
  static const QRegularExpression re(QStringLiteral(R"(=\?([^?]*)\?([qQbB])\?(.*?)\?=)"));
  return re;
}

// Plain pieces and encoded words, line by line; each line's first plain piece loses its
// leading white space, and empty plain pieces go.
std::vector<Word> split_words(const QByteArray& value) {
  std::vector<Word> words;
  for (const QByteArray& line_bytes : split_lines(value)) {
    // Latin-1 maps each byte to one character and back, so the pieces cut out below return to the
    // same bytes with toLatin1().
    const QString line = QString::fromLatin1(line_bytes);
    qsizetype pos = 0;
    bool first = true;
    auto add_plain = [&](QString plain) {
      if (first) {
        qsizetype k = 0;
        while (k < plain.size() && plain[k].isSpace()) ++k;
        plain = plain.mid(k);
        first = false;
      }
      if (!plain.isEmpty()) words.push_back({plain.toLatin1(), {}, {}, {}});
    };
    auto it = encoded_word().globalMatch(line);
    while (it.hasNext()) {
      const auto m = it.next();
      // Called even when nothing stands before the word, because that uses up `first`: in
      // "=?utf-8?q?a?= b" the piece " b" comes second and keeps its space.
      add_plain(line.mid(pos, m.capturedStart() - pos));
      // "utf-8*en": a language after the charset (RFC 2231) says nothing about the bytes.
      const QString charset = m.captured(1).section(QLatin1Char('*'), 0, 0).toLower();
      words.push_back({m.captured(3).toLatin1(), m.captured(2).toLower().toLatin1(),
                       charset.toLatin1(), m.captured(0).toLatin1()});
      pos = m.capturedEnd();
    }
    add_plain(line.mid(pos));
  }
  return words;
}

// White space alone between two encoded words goes.
std::vector<Word> drop_space_between_words(const std::vector<Word>& words) {
  std::vector<Word> kept;
  for (std::size_t n = 0; n < words.size(); ++n) {
    // The two range checks come first because the later terms read the entries on both sides.
    // White space at the start or end of the list is therefore kept.
    const bool between = n > 0 && n + 1 < words.size() && !words[n].encoded() &&
                         words[n - 1].encoded() && words[n + 1].encoded() &&
                         QString::fromLatin1(words[n].text).trimmed().isEmpty();
    if (!between) kept.push_back(words[n]);
  }
  return kept;
}

QByteArray decode_q(const QByteArray& text) {
  QByteArray out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    auto hex = [](char c) { return QByteArrayView("0123456789abcdefABCDEF").contains(c); };
    if (ch == '_') {
      // In Q text "_" stands for a space whatever the charset is; a real underscore has to arrive
      // as "=5F".
      out.append(' ');
    } else if (ch == '=' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
      // The result is bytes, not characters: "=C3=A9" gives two bytes that become one character
      // only when chunk_text() applies the charset.
      out.append(char(QByteArray::fromHex(text.mid(i + 1, 2)).at(0)));
      i += 2;
    } else {
      // Also reached by a "=" without two hexadecimal digits after it, which stays in the text
      // instead of failing the word.
      out.append(ch);
    }
  }
  return out;
}

// An encoded word's bytes; none when B text is not base64 even completed with "=".
std::optional<QByteArray> word_bytes(const Word& w) {
  if (w.encoding == "q") return decode_q(w.text);
  // Some senders leave out the closing "=": "YQ" is filled up to "YQ==" and decodes to "a". Only
  // the length is repaired here; the strict decoder still decides about the characters.
  QByteArray padded = w.text;
  while (padded.size() % 4) padded.append('=');
  return decode_base64_strict(padded);
}

Chunk chunk_of(const Word& w) {
  if (!w.encoded()) return {Chunk::PLAIN, w.text, {}, {}};
  const auto bytes = word_bytes(w);
  // The written form goes into `bytes`, where chunk_text() looks for the text of any chunk that is
  // not ENCODED.
  if (!bytes) return {Chunk::AS_WRITTEN, w.written, {}, {}};
  return {Chunk::ENCODED, *bytes, w.charset, w.written};
}

// Neighbours merge: encoded words of one charset with nothing between their bytes, plain
// pieces with one space. A word kept as written stands alone.
std::vector<Chunk> merge_chunks(const std::vector<Word>& words) {
  std::vector<Chunk> chunks;
  for (const Word& w : words) {
    Chunk c = chunk_of(w);
    Chunk* last = chunks.empty() ? nullptr : &chunks.back();
    // Bytes are joined before any charset is applied, so a character cut in two survives: the
    // UTF-8 words "=C3" and "=A9" give one "é", where decoding each alone would spoil it.
    // Comparing charsets byte by byte works because split_words() has put them in small letters
    // and cut off the language.
    if (last && last->kind == Chunk::ENCODED && c.kind == Chunk::ENCODED &&
        last->charset == c.charset) {
      last->bytes += c.bytes;
      last->written += ' ' + c.written;
    } else if (last && last->kind == Chunk::PLAIN && c.kind == Chunk::PLAIN) {
      // Two plain pieces meet only where a line ended, since within a line an encoded word stands
      // between them. The space takes the place of the fold.
      last->bytes += ' ' + c.bytes;
    } else {
      chunks.push_back(std::move(c));
    }
  }
  return chunks;
}

// A chunk in a charset nobody knows shows its words as written, one space apart: the same
// text as if each were a chunk of its own.
QString chunk_text(const Chunk& chunk) {
  if (chunk.kind != Chunk::ENCODED) return QString::fromLatin1(chunk.bytes);
  return decode_charset(chunk.bytes, QString::fromLatin1(chunk.charset))
      .value_or(QString::fromLatin1(chunk.written));
}

// ---------------------------------------------------------------- HTML references

int compare_name(const char* entity, QByteArrayView name) {
  // Orders by the bytes of the common length, then the shorter name first, so "not" sorts before
  // "notin;". The binary search in named_reference() relies on the table being sorted the same
  // way. `name` is a view that need not end in a zero byte, hence memcmp with a length.
  const std::size_t len = std::strlen(entity);
  const int c =
      std::memcmp(entity, name.data(), std::min<std::size_t>(len, std::size_t(name.size())));
  if (c != 0) return c;
  return len < std::size_t(name.size()) ? -1 : (len > std::size_t(name.size()) ? 1 : 0);
}

const char* named_reference(QByteArrayView name) {
  const HtmlEntity* begin = HTML_ENTITIES;
  const HtmlEntity* end = HTML_ENTITIES + HTML_ENTITY_COUNT;
  const HtmlEntity* it = std::lower_bound(
      begin, end, name,
      [](const HtmlEntity& e, QByteArrayView n) { return compare_name(e.name, n) < 0; });
  // lower_bound() gives the first entry not below the name, which may be a different one or the
  // end, so equality is checked again.
  return it != end && compare_name(it->name, name) == 0 ? it->value : nullptr;
}

// The character HTML reads for a numeric reference to 0x80 to 0x9F: Windows-1252's, where
// that table has one.
char32_t windows_1252(char32_t code) {
  for (std::size_t i = 0; i < HTML_INVALID_CHARREF_COUNT; ++i)
    if (HTML_INVALID_CHARREFS[i].code == code) return HTML_INVALID_CHARREFS[i].replacement;
  return code;
}

// HTML5 replaces only code 0, surrogates and values past Unicode; every other code point
// stands as it is, control characters and noncharacters included.
QString numeric_reference(char32_t code) {
  // The surrogate and range checks must precede fromUcs4(), which needs a real code point. The
  // result is U+FFFD, the replacement character.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return QString(QChar(0xFFFD));
  if (code >= 0x80 && code <= 0x9F) code = windows_1252(code);
  return QString::fromUcs4(&code, 1);
}

// `ref` is the reference without its "&", and with its ";" if one was written.
QString replace_reference(const QString& ref) {
  if (ref.startsWith(QLatin1Char('#'))) {
    const bool hex = ref.size() > 1 && (ref[1] == QLatin1Char('x') || ref[1] == QLatin1Char('X'));
    QString digits = ref.mid(hex ? 2 : 1);
    if (digits.endsWith(QLatin1Char(';'))) digits.chop(1);
    // Very long numbers are beyond Unicode in any case.
    char32_t code = 0x110000;
    bool ok = false;
    const qulonglong n = digits.toULongLong(&ok, hex ? 16 : 10);
    // `code` starts one past the last Unicode value, so a number that overflows toULongLong() or
    // is too large keeps it and numeric_reference() turns it into U+FFFD.
    if (ok && n <= 0x10FFFF) code = char32_t(n);
    return numeric_reference(code);
  }
  const QByteArray name = ref.toUtf8();
  // The whole name is tried first, then ever shorter beginnings down to two bytes. "notit;" is no
  // name, nor are "notit" and "noti", but "not" is, so the result is "¬it;". Going from long to
  // short keeps a short name from hiding a longer one.
  if (const char* value = named_reference(name)) return QString::fromUtf8(value);
  // The longest known name at the start (legacy names need no semicolon).
  for (qsizetype x = name.size() - 1; x > 1; --x)
    if (const char* value = named_reference(QByteArrayView(name).first(x)))
      return QString::fromUtf8(value) + QString::fromUtf8(name.mid(x));
  // The pattern's group leaves out the "&", so an unknown name gets it back and reads as it was
  // written.
  return QLatin1Char('&') + ref;
}

// Wider than the set in split_lines(), which sees ASCII alone: decoded text can also hold U+0085,
// U+2028 and U+2029.
bool is_line_break(QChar ch) {
  switch (ch.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- dates

const char* const MONTHS[] = {
    "jan", "feb",  "mar",  "apr",    "may",       "jun",      "jul",      "aug",
    "sep", "oct",  "nov",  "dec",    "january",   "february", "march",    "april",
    "may", "june", "july", "august", "september", "october",  "november", "december"};
const char* const DAYS[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

int month_number(const QString& name) {
  // The table holds the twelve short names, then the twelve full ones, so the remainder by 12
  // gives the month for both: "march" is at 14, and 14 % 12 + 1 is 3. The caller passes small
  // letters; 0 means no month.
  for (int i = 0; i < 24; ++i)
    if (name == QLatin1String(MONTHS[i])) return i % 12 + 1;
  return 0;
}

std::optional<int> zone_minutes(const QString& zone) {
  // Offsets are hours and minutes written as one decimal number, like the numeric zones, not
  // minutes: -500 is five hours, which the last line turns into -300.
  static const std::pair<const char*, int> NAMED[] = {
      {"UT", 0},     {"UTC", 0},    {"GMT", 0},    {"Z", 0},      {"AST", -400},
      {"ADT", -300}, {"EST", -500}, {"EDT", -400}, {"CST", -600}, {"CDT", -500},
      {"MST", -700}, {"MDT", -600}, {"PST", -800}, {"PDT", -700}};
  const QString z = zone.toUpper();
  int hhmm = 0;
  bool known = false;
  for (const auto& [name, offset] : NAMED)
    if (z == QLatin1String(name)) hhmm = offset, known = true;
  if (!known) {
    bool ok = false;
    hhmm = z.toInt(&ok);
    // "-0000" says that the local zone is unknown, so it counts as no zone, while "+0000" is a
    // real offset of 0. An empty or unknown name fails toInt() and ends here too.
    if (!ok || (hhmm == 0 && z.startsWith(QLatin1Char('-')))) return std::nullopt;  // no zone
  }
  const int sign = hhmm < 0 ? -1 : 1;
  hhmm = std::abs(hhmm);
  // For "-0530" hhmm is 530 by now: 5 * 60 + 30 is 330, and the sign makes it -330.
  return sign * ((hhmm / 100) * 60 + hhmm % 100);
}

bool to_int(const QString& text, int& out) {
  bool ok = false;
  out = text.toInt(&ok);
  return ok;
}

}  // namespace

bool is_unicode_space(QChar ch) {
  const char16_t u = ch.unicode();
  return (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x20) || u == 0x85 || u == 0xA0 ||
         u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
         u == 0x205F || u == 0x3000;
}

QString trim_unicode_space(const QString& text) {
  // The second loop stops at `begin`, so text of white space alone gives an empty result.
  qsizetype begin = 0, end = text.size();
  while (begin < end && is_unicode_space(text[begin])) ++begin;
  while (end > begin && is_unicode_space(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

QString decode_mime(const std::optional<QByteArray>& value) {
  if (!value) return {};
  // A raw 8-bit header is read as UTF-8 as a whole; encoded words inside it are left as written.
  if (has_non_ascii(*value)) return decode_utf8(*value);
  const QString text = QString::fromLatin1(*value);
  // Without an encoded word the text goes back untouched, its folds and spacing included.
  if (!encoded_word().match(text).hasMatch()) return text;

  QStringList texts;
  // Blank pieces have to go before merging: one left between two words of the same charset would
  // keep their bytes apart and break a character split over both.
  for (const Chunk& chunk : merge_chunks(drop_space_between_words(split_words(*value))))
    texts << chunk_text(chunk);
  return texts.join(QLatin1Char(' '));
}

QString decode_html_references(const QString& text) {
  // Numeric forms are tried before names. A "&" followed by a space, another "&" or the end
  // matches nothing and stays.
  static const QRegularExpression re(
      QStringLiteral(R"(&(#[0-9]+;?|#[xX][0-9a-fA-F]+;?|[^\t\n\f <&#;]{1,32};?))"));
  if (!text.contains(QLatin1Char('&'))) return text;
  QString out;
  out.reserve(text.size());
  qsizetype pos = 0;
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(text).mid(pos, m.capturedStart() - pos);
    // Replaced text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
    out += replace_reference(m.captured(1));
    pos = m.capturedEnd();
  }
  out += QStringView(text).mid(pos);
  return out;
}

QString html_to_text(const QString& html) {
  using O = QRegularExpression::PatternOption;
  static const QRegularExpression style(QStringLiteral("<style[^>]*>.*?</style>"),
                                        O::CaseInsensitiveOption | O::DotMatchesEverythingOption);
  static const QRegularExpression script(QStringLiteral("<script[^>]*>.*?</script>"),
                                         O::CaseInsensitiveOption | O::DotMatchesEverythingOption);
  static const QRegularExpression br(QStringLiteral(R"(<br\s*/?>)"),
                                     O::CaseInsensitiveOption | O::UseUnicodePropertiesOption);
  static const QRegularExpression block(QStringLiteral("</(p|div|tr|li|h[1-6])>"),
                                        O::CaseInsensitiveOption);
  static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
  QString text = html;
  // The order counts. Style and script go first with their contents, since the general tag rule
  // would leave those contents as text. Line breaks are put in before the remaining tags vanish,
  // and references are decoded last, so that "&lt;b&gt;" shows as "<b>" instead of being removed
  // as a tag.
  text.replace(style, QString());
  text.replace(script, QString());
  text.replace(br, QStringLiteral("\n"));
  text.replace(block, QStringLiteral("\n"));
  text.replace(tag, QString());
  text = decode_html_references(text);

  QStringList lines;
  qsizetype start = 0;
  auto take = [&](qsizetype end) {
    // The trimming includes the no-break space, so a line holding nothing but "&nbsp;" counts as
    // blank and is dropped.
    const QString line = trim_unicode_space(text.mid(start, end - start));
    if (!line.isEmpty()) lines << line;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!is_line_break(text[i])) continue;
    take(i);
    if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
      ++i;
    start = i + 1;
  }
  // The last line has no break after it, so the loop has not taken it.
  take(text.size());
  return lines.join(QLatin1Char('\n'));
}

QString extract_body(const MimePart& message) {
  QString body;
  if (message.is_multipart()) {
    // The visitor returns nothing that could end the walk, so this flag makes it pass over the
    // parts that follow the chosen one.
    bool done = false;
    message.visit_preorder([&](const MimePart& part) {
      if (done || part.content_disposition().contains("attachment")) return;
      const QByteArray type = part.content_type();
      if (type != "text/plain" && type != "text/html") return;
      // HTML is kept only until a plain part turns up. An HTML part whose text came out empty
      // leaves room for the next one.
      if (type == "text/html" && !body.isEmpty()) return;
      const auto text =
          decode_charset(part.decoded_content(), part.charset().value_or(QStringLiteral("utf-8")));
      if (!text) return;  // a character set nobody knows: the next part may do
      if (type == "text/plain") {
        // Replaces text taken from an earlier HTML part, and ends the search even when the plain
        // part is empty.
        body = *text;
        done = true;
      } else {
        body = html_to_text(*text);
      }
    });
  } else {
    // A message that is a single part is read whatever its type or disposition; only HTML gets
    // special treatment.
    const auto text = decode_charset(message.decoded_content(),
                                     message.charset().value_or(QStringLiteral("utf-8")));
    if (!text) return QStringLiteral("(Unable to decode body)");
    body = message.content_type() == "text/html" ? html_to_text(*text) : *text;
  }
  return trim_unicode_space(body);
}

std::optional<QString> format_message_date(const QString& value) {
  QStringList data = value.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
  if (data.isEmpty()) return std::nullopt;
  const QString first = data[0].toLower();
  bool day_name = false;
  for (const char* d : DAYS) day_name = day_name || first == QLatin1String(d);
  // The day of the week is dropped without being checked against the date. "Mon," and "Mon" go as
  // a field of their own; in "Mon,6" the comma is inside the field, so the branch below keeps the
  // "6".
  if (data[0].endsWith(QLatin1Char(',')) || day_name) {
    data.removeFirst();
  } else if (const qsizetype comma = data[0].lastIndexOf(QLatin1Char(',')); comma >= 0) {
    data[0] = data[0].mid(comma + 1);
  }
  if (data.size() == 3) {  // "dd-mon-yy hh:mm zone"
    const QStringList stuff = data[0].split(QLatin1Char('-'));
    // "06-Jan-25 10:00 +0100" has three fields; splitting the first gives the five that the rest
    // expects.
    if (stuff.size() == 3) data = stuff + data.mid(1);
  }
  if (data.size() == 4) {
    const QString s = data[3];
    // Four fields mean that the zone is stuck to the time or absent: "10:00:00+0100" is cut at the
    // sign, anything else gets an empty zone.
    qsizetype i = s.indexOf(QLatin1Char('+'));
    if (i == -1) i = s.indexOf(QLatin1Char('-'));
    if (i > 0) {
      data[3] = s.left(i);
      data.append(s.mid(i));
    } else {
      data.append(QString());
    }
  }
  // Fields past the fifth, such as a "(CET)" comment, are ignored.
  if (data.size() < 5) return std::nullopt;
  QString dd = data[0], mm = data[1].toLower(), yy = data[2], tm = data[3], tz = data[4];
  if (dd.isEmpty() || mm.isEmpty() || yy.isEmpty()) return std::nullopt;
  int month = month_number(mm);
  if (!month) {
    // The month may come first, as in "Jan 6"; if neither field names a month, this is no date.
    std::swap(dd, mm);
    mm = mm.toLower();
    month = month_number(mm);
    if (!month) return std::nullopt;
  }
  if (dd.endsWith(QLatin1Char(','))) dd.chop(1);
  // Handles the year at the end: "Mon Jan 6 10:00:00 2025" has lost "Mon" and arrives with the
  // time in `yy` and 2025 in `tm`, so the two change places.
  if (yy.indexOf(QLatin1Char(':')) > 0) std::swap(yy, tm);
  if (yy.endsWith(QLatin1Char(','))) yy.chop(1);
  if (yy.isEmpty()) return std::nullopt;
  // With a zone before the year, "Jan 6 10:00:00 EST 2025", the swap above leaves "EST" in `yy`
  // and the year in `tz`; this one puts both right.
  if (!yy[0].isDigit()) std::swap(yy, tz);
  if (tm.endsWith(QLatin1Char(','))) tm.chop(1);
  QStringList t = tm.split(QLatin1Char(':'));
  if (t.size() == 1 && tm.contains(QLatin1Char('.'))) t = tm.split(QLatin1Char('.'));
  // Seconds may be left out; they are checked below but not part of the result.
  if (t.size() == 2) t.append(QStringLiteral("0"));
  if (t.size() != 3) return std::nullopt;
  int year, day, hour, minute, second;
  if (!to_int(yy, year) || !to_int(dd, day) || !to_int(t[0], hour) || !to_int(t[1], minute) ||
      !to_int(t[2], second))
    return std::nullopt;
  // Old mailers wrote the years after 1999 as 100, 101...: a three-digit year counts from 1900
  // (RFC 5322 4.3). Two-digit years below 69 are this century's.
  const bool three_digits = yy.size() == 3 && std::all_of(yy.begin(), yy.end(), [](QChar c) {
                              return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                            });
  // So "125" gives 2025, "68" gives 2068 and "69" gives 1969.
  if (three_digits)
    year += 1900;
  else if (year < 100)
    year += year > 68 ? 1900 : 2000;
  // The year is tested before QDate is asked for the length of the month, which depends on it in
  // February; `month` is already known to be 1 to 12.
  if (year < 1 || year > 9999 || day < 1 || day > QDate(year, month, 1).daysInMonth() || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  // The offset is checked but not applied. "+2359" is 1439 minutes and passes, "+2400" is 1440 and
  // makes the date invalid; a missing or unknown zone does no harm.
  if (const auto zone = zone_minutes(tz); zone && std::abs(*zone) >= 24 * 60) return std::nullopt;
  return QStringLiteral("%1-%2-%3 %4:%5")
      .arg(year)
      .arg(month, 2, 10, QLatin1Char('0'))
      .arg(day, 2, 10, QLatin1Char('0'))
      .arg(hour, 2, 10, QLatin1Char('0'))
      .arg(minute, 2, 10, QLatin1Char('0'));
}

DecodedMessage decode_message(const QByteArray& raw, const QString& address,
                              const QString& number) {
  const MimePart message = MimePart::parse(raw);
  DecodedMessage d;
  d.subject = decode_mime(message.header("subject"));
  if (d.subject.isEmpty()) d.subject = QStringLiteral("(No Subject)");
  d.from = decode_mime(message.header("from"));
  if (d.from.isEmpty()) d.from = QStringLiteral("(Unknown)");
  const QString date = decode_utf8(message.header("date").value_or(QByteArray()));
  // A date that does not parse is shown as the header has it; a missing one gives empty text.
  d.date = date.isEmpty() ? QString() : format_message_date(date).value_or(date);
  d.message_id = decode_utf8(message.header("message-id").value_or(QByteArray()));
  if (d.message_id.isEmpty()) d.message_id = address + QLatin1Char('-') + number;
  d.body = extract_body(message);
  return d;
}
