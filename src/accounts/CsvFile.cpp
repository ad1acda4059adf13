// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvFile.h"

namespace {

// Turns CSV text into records and single records back into CSV text. read goes forward once with
// one index: the outer loop takes a record per pass and the inner loop a field per pass, while a
// line counter moves along so that records and errors can name their line. write_record quotes
// just the fields that hold a character read treats as special.
constexpr QChar COMMA = u',';
constexpr QChar QUOTE = u'"';
constexpr QChar CR = u'\r';
constexpr QChar LF = u'\n';

bool is_line_end(QChar c) { return c == CR || c == LF; }

}  // namespace

std::vector<CsvFile::Record> CsvFile::read(QStringView text) {
  std::vector<Record> records;
  qsizetype i = 0;
  const qsizetype n = text.size();
  int line = 1;
  // Steps over one line end (CR LF counts once) at i.
  const auto skip_line_end = [&] {
    // Needs i < n. For CR LF this steps onto the LF first, so the pair counts as one line.
    if (text[i] == CR && i + 1 < n && text[i + 1] == LF) ++i;
    ++i;
    ++line;
  };

  while (i < n) {
    Record record{{}, line};
    if (is_line_end(text[i])) {  // an empty line: a record without fields
      skip_line_end();
      records.push_back(std::move(record));
      continue;
    }
    for (;;) {  // one field per pass
      QString field;
      if (i < n && text[i] == QUOTE) {
        // Kept because line moves on inside the quotes; the error names where the field opened,
        // not the end of the text.
        const int opened = line;
        ++i;
        for (;;) {
          if (i == n)
            throw CsvError(
                QStringLiteral("line %1: a quoted field has no closing quote").arg(opened));
          if (text[i] == QUOTE) {
            // A doubled quote stands for one, so "a""b" in the file gives a"b.
            if (i + 1 < n && text[i + 1] == QUOTE) {
              field += QUOTE;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          // Line ends inside quotes are kept in the field and still counted. The CR of a CR LF is
          // passed over here and its LF counts, so the pair adds one line.
          if (text[i] == LF || (text[i] == CR && !(i + 1 < n && text[i + 1] == LF))) ++line;
          field += text[i++];
        }
      }
      // Unquoted text, or what follows a closing quote, up to the next comma or line end.
      const qsizetype start = i;
      while (i < n && text[i] != COMMA && !is_line_end(text[i])) ++i;
      // Appends rather than assigns: "ab"cd gives abcd.
      field += text.mid(start, i - start);
      record.fields.append(std::move(field));
      if (i < n && text[i] == COMMA) {
        ++i;
        // Goes round again even at the end of the text, so "a," gives two fields, the second
        // empty.
        continue;
      }
      // A line end closing the text starts no further record: "a" and LF give one record.
      if (i < n) skip_line_end();
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

QString CsvFile::write_record(const QStringList& fields) {
  QString out;
  for (qsizetype f = 0; f < fields.size(); ++f) {
    if (f) out += COMMA;
    const QString& field = fields[f];
    const bool quoted =
        field.contains(COMMA) || field.contains(QUOTE) || field.contains(CR) || field.contains(LF);
    if (!quoted) {
      out += field;
      continue;
    }
    out += QUOTE;
    for (const QChar c : field) {
      if (c == QUOTE) out += QUOTE;
      out += c;
    }
    out += QUOTE;
  }
  out += QStringLiteral("\r\n");
  return out;
}
