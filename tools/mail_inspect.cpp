// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes messages the way a check does and prints the record fields as JSON, for developers:
//   mail-inspect --address ADDR --number N FILE
//   mail-inspect --address ADDR --number N --batch FILE...
// One message: one JSON object on stdout, exit 0; a file that cannot be read prints its error
// on stderr and exits 1. Batch: one JSON object per line, {"error": "..."} for a file that
// cannot be read. Decoding itself never fails: an undecodable encoded word stays as written.
#include "MessageDecoding.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

namespace {

QByteArray fields_json(const DecodedMessage& d) {
  QJsonObject o;
  o["subject"] = d.subject;
  o["from"] = d.from;
  o["date"] = d.date;
  o["message_id"] = d.message_id;
  o["body"] = d.body;
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray error_json(const QString& error) {
  return QJsonDocument(QJsonObject{{"error", error}}).toJson(QJsonDocument::Compact);
}

int usage() {
  std::fputs("usage: mail-inspect --address ADDR --number N [--batch] FILE...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString address, number;
  bool batch = false;
  QStringList files;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == "--address" && i + 1 < args.size())
      address = args[++i];
    else if (args[i] == "--number" && i + 1 < args.size())
      number = args[++i];
    else if (args[i] == "--batch")
      batch = true;
    else if (args[i].startsWith("--"))
      return usage();
    else
      files << args[i];
  }
  if (files.isEmpty() || (!batch && files.size() != 1)) return usage();

  for (const QString& path : files) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
      if (!batch) return 1;
      std::fputs(error_json(QStringLiteral("cannot read ") + path).append('\n').constData(),
                 stdout);
      continue;
    }
    const QByteArray json = fields_json(decode_message(file.readAll(), address, number));
    std::fwrite(json.constData(), 1, std::size_t(json.size()), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
