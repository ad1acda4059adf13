// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsCsv.h"

#include <QSet>
#include <QStringDecoder>

namespace {

QString field_name(std::string_view field) { return QString::fromLatin1(field); }

QString decode(const QByteArray& bytes) {
  QByteArrayView view(bytes);
  if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
  QString text = utf8(view);
  if (!utf8.hasError()) return text;
  // Find the line for the message, counting line ends as the reader does. No UTF-8 sequence
  // holds a CR or LF byte, so each line can be checked alone.
  int line = 1;
  for (qsizetype start = 0; start <= view.size();) {
    qsizetype end = start;
    while (end < view.size() && view[end] != '\r' && view[end] != '\n') ++end;
    QStringDecoder check(QStringDecoder::Utf8,
                         QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    (void)QString(check(view.sliced(start, end - start)));
    if (check.hasError()) break;
    if (end + 1 < view.size() && view[end] == '\r' && view[end + 1] == '\n') ++end;
    start = end + 1;
    ++line;
  }
  throw CsvError(QStringLiteral("the file is not UTF-8 text (line %1). Save it from the "
                                "spreadsheet as CSV with the UTF-8 encoding.")
                     .arg(line));
}

}  // namespace

QByteArray AccountsCsv::write(const std::vector<Account>& accounts) {
  QStringList header;
  for (const std::string_view field : FIELDS) header.append(field_name(field));
  QString text = CsvFile::write_record(header);
  for (const Account& account : accounts) {
    QStringList cells;
    for (const std::string_view field : FIELDS) cells.append(account.text(field));
    text += CsvFile::write_record(cells);
  }
  return text.toUtf8();
}

QString AccountsCsv::normalised_header(const QString& header) {
  return header.trimmed().toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

int AccountsCsv::field_column(const QStringList& header, std::string_view field) {
  const QString name = field_name(field);
  const qsizetype exact = header.indexOf(name);
  if (exact >= 0) return int(exact);
  for (int c = 0; c < header.size(); ++c)
    if (normalised_header(header[c]) == name) return c;
  return -1;
}

std::vector<Account> AccountsCsv::read(const QByteArray& bytes) {
  const std::vector<CsvFile::Record> records = CsvFile::read(decode(bytes));
  std::vector<Account> accounts;
  if (records.empty()) return accounts;
  // The first record is the header, also when its line is empty.
  const QStringList& header = records.front().fields;
  std::array<int, FIELDS.size()> columns{};
  for (std::size_t f = 0; f < FIELDS.size(); ++f) columns[f] = field_column(header, FIELDS[f]);

  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvFile::Record& record = records[r];
    if (record.fields.isEmpty()) continue;  // an empty line
    const qsizetype cells = record.fields.size();
    Account account = DEFAULTS;
    for (std::size_t f = 0; f < FIELDS.size(); ++f) {
      const int column = columns[f];
      if (column < 0) {
        // Cells past the header's end have no name: a field without a column of its own
        // cannot tell whether one of them was meant for it.
        if (cells > header.size())
          throw CsvError(QStringLiteral("line %1 has %2 fields but the header names only %3 "
                                        "columns, and none of them is \"%4\"")
                             .arg(record.line)
                             .arg(cells)
                             .arg(header.size())
                             .arg(field_name(FIELDS[f])));
        continue;  // the default stays
      }
      if (column >= cells)
        throw CsvError(QStringLiteral("line %1 has %2 fields but the header has %3, so the "
                                      "column \"%4\" has no value")
                           .arg(record.line)
                           .arg(cells)
                           .arg(header.size())
                           .arg(header[column]));
      account.set_text(FIELDS[f], record.fields[column].trimmed());
    }
    // The secret store takes both as C strings: a NUL would end the address early, naming
    // another account's entry, and cut the password short.
    if (holds_control_character(account.email))
      throw CsvError(QStringLiteral("line %1: the email address holds a control character, "
                                    "which no address can hold")
                         .arg(record.line));
    if (account.password.contains(QChar(0)))
      throw CsvError(QStringLiteral("line %1: the password holds a NUL character, which the "
                                    "secret store cannot keep")
                         .arg(record.line));
    if (!account.email.isEmpty()) accounts.push_back(std::move(account));
  }
  return accounts;
}

AccountsCsv::Additions AccountsCsv::additions(const QStringList& present,
                                              const std::vector<Account>& imported) {
  QSet<QString> known;
  for (const QString& address : present)
    if (!address.trimmed().isEmpty()) known.insert(address.trimmed().toLower());
  Additions result;
  for (const Account& account : imported) {
    const QString key = account.email.toLower();
    if (known.contains(key)) {
      ++result.skipped;
      continue;
    }
    known.insert(key);
    result.added.push_back(account);
  }
  return result;
}
