// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes messages the way a check does and prints the record fields as JSON, for developers:
//   mail-inspect --address ADDR --number N FILE
//   mail-inspect --address ADDR --number N --batch FILE...
// One message: one JSON object on stdout, exit 0; a file that cannot be read prints its error
// on stderr and exits 1. Batch: one JSON object per line, {"error": "..."} for a file that
// cannot be read. Decoding itself never fails: an undecodable encoded word stays as written.
// The command line takes the form of the other tools (ToolCommandLine.h).
#include "MessageDecoding.h"
#include "ToolCommandLine.h"

#include <QCoreApplication>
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

const ToolUsage USAGE{
    .name = "mail-inspect",
    .synopsis =
        "usage: mail-inspect --address ADDR --number N FILE\n"
        "       mail-inspect --address ADDR --number N --batch FILE...\n",
    .about =
        "Decodes saved messages the way a check does and prints, as JSON on stdout, the\n"
        "fields the message list shows: subject, from, date, message_id and body. An\n"
        "encoded word that cannot be decoded stays as written.\n",
    .options = {{"--address ADDR", "the address of the account that received the messages"},
                {"--number N",
                 "the message's sequence number; with ADDR it makes up\n"
                 "the identifier of a message without Message-ID"},
                {"--batch",
                 "any number of FILEs, one JSON object per line; a file\n"
                 "that cannot be read gives {\"error\": \"...\"} on its line"},
                HELP_OPTION},
    .exit_status =
        "Exit status: 0 done, 1 a file could not be read (its error on stderr; with\n"
        "--batch always 0), 2 a command line it cannot take.\n"};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString address, number;
  bool batch = false;
  QStringList files;
  bool options_done = false;  // after "--" every argument is a file, "-x" too
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (options_done)
      files << a;
    else if (a == "--")
      options_done = true;
    else if (is_help_option(a))
      return print_tool_help(USAGE);
    else if (a == "--address" && has_value)
      address = args[++i];
    else if (a == "--number" && has_value)
      number = args[++i];
    else if (a == "--batch")
      batch = true;
    else if (a == "--address" || a == "--number")
      return tool_usage_error(USAGE, a + QStringLiteral(" needs a value"));
    else if (a.startsWith('-') && a != "-")
      return tool_usage_error(USAGE, QStringLiteral("unknown option ") + a);
    else
      files << a;
  }
  if (files.isEmpty()) return tool_usage_error(USAGE, QStringLiteral("no FILE given"));
  if (!batch && files.size() != 1)
    return tool_usage_error(USAGE, QStringLiteral("one FILE, or --batch for several"));

  for (const QString& path : files) {
    QByteArray data;
    if (const QString error = read_tool_file(path, data); !error.isEmpty()) {
      std::fprintf(stderr, "%s\n", error.toUtf8().constData());
      if (!batch) return 1;
      std::fputs(error_json(error).append('\n').constData(), stdout);
      continue;
    }
    const QByteArray json = fields_json(decode_message(data, address, number));
    std::fwrite(json.constData(), 1, std::size_t(json.size()), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
