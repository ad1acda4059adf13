// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <stdexcept>
#include <vector>

// A CSV file that cannot be read as records, or records that do not fit their header.
class CsvError : public std::runtime_error {
 public:
  explicit CsvError(const QString& text) : std::runtime_error(text.toStdString()) {}
  QString text() const { return QString::fromStdString(what()); }
};

// Comma-separated records as spreadsheets write them (RFC 4180), read leniently: records end
// with CR LF, LF or CR; a field that starts with a double quote runs to the next lone quote and
// may hold commas, doubled quotes and line ends; a quote anywhere else is kept as it stands.
// Nothing is trimmed.
class CsvFile {
 public:
  struct Record {
    QStringList fields;  // none for an empty line
    int line = 1;        // where the record starts, counted from 1
  };

  // Every record of `text`, empty lines included. Throws CsvError when a quoted field has no
  // closing quote.
  static std::vector<Record> read(QStringView text);

  // One record: the fields joined by commas, a field quoted only when it holds a comma, a
  // double quote, CR or LF (its quotes doubled), and CR LF at the end.
  static QString write_record(const QStringList& fields);
};
