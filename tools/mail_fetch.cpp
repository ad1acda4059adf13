// SPDX-License-Identifier: GPL-3.0-or-later
// Reads one account the way a check does and prints one JSON object per record, for
// developers:
//   mail-fetch --account FILE [--ca CAFILE] [--mode last_n|since_date] [--num N]
//              [--since YYYY-MM-DD] [--unread-only] [--spam]
// FILE holds the account as one JSON object in the accounts-file form, with its password.
// --ca trusts an extra certificate authority for this run. On failure the error goes to stderr
// and the exit status is 1.
#include "MailboxReader.h"
#include "MessageDecoding.h"
#include "ToolAccount.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

int fail(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString account_file, ca_file, mode = QStringLiteral("last_n"), since;
  int num = 10;
  bool unread_only = false, spam = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--account" && has_value)
      account_file = args[++i];
    else if (a == "--ca" && has_value)
      ca_file = args[++i];
    else if (a == "--mode" && has_value)
      mode = args[++i];
    else if (a == "--num" && has_value)
      num = args[++i].toInt();
    else if (a == "--since" && has_value)
      since = args[++i];
    else if (a == "--unread-only")
      unread_only = true;
    else if (a == "--spam")
      spam = true;
    else
      return fail(QStringLiteral(
          "usage: mail-fetch --account FILE [--ca CAFILE] [--mode last_n|since_date] "
          "[--num N] [--since YYYY-MM-DD] [--unread-only] [--spam]"));
  }
  if (account_file.isEmpty()) return fail(QStringLiteral("--account FILE is required"));
  Account account;
  if (const QString error = read_tool_account(account_file, account); !error.isEmpty())
    return fail(error);
  ImapSettings settings;
  if (const QString error = read_tool_ca(ca_file, settings.extra_ca_certificates); !error.isEmpty())
    return fail(error);
  try {
    const MailboxReader reader(settings);
    std::vector<EmailRecord> records;
    if (mode == "since_date") {
      const QDate day = QDate::fromString(since, Qt::ISODate);
      if (!day.isValid()) return fail(QStringLiteral("--since takes a date as YYYY-MM-DD"));
      records = reader.fetch_emails_since(account, QDateTime(day, QTime(0, 0)), unread_only, spam);
    } else if (mode == "last_n") {
      records = reader.fetch_emails(account, num, unread_only, spam);
    } else {
      return fail(QStringLiteral("--mode is last_n or since_date"));
    }
    for (const EmailRecord& r : records) {
      const QJsonObject o{
          {"subject", r.subject},         {"from", r.from}, {"date", r.date},
          {"message_id", r.message_id},   {"body", r.body}, {"is_unread", r.is_unread},
          {"folder", r.folder_or_inbox()}};
      std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    }
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
  return 0;
}
