// SPDX-License-Identifier: GPL-3.0-or-later
// Reads one account the way a check does and prints one JSON object per record, for
// developers:
//   mail-fetch --account FILE [--ca CAFILE] [--mode last_n|since_date] [--num N]
//              [--since YYYY-MM-DD] [--unread-only] [--spam]
// FILE holds the account as one JSON object in the accounts-file form, with its password.
// --ca trusts an extra certificate authority for this run. On failure the error goes to stderr
// and the exit status is 1. The command line takes the form of the other tools
// (ToolCommandLine.h).
#include "CoreDumpBlocker.h"
#include "MailboxReader.h"
#include "MessageDecoding.h"
#include "ToolAccount.h"
#include "ToolCommandLine.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

// Gives 1, so that main can write "return fail(...)" for a failure at run time, while
// tool_usage_error gives 2 for a bad command line.
int fail(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  return 1;
}

// The fields stand in the order ToolUsage declares them, as designated initializers require. The
// longest option name sets the help's column: "--since YYYY-MM-DD" has 18 characters, so the texts
// start after 22. tool_usage_error prints the synopsis too.
const ToolUsage USAGE{
    .name = "mail-fetch",
    .synopsis =
        "usage: mail-fetch --account FILE [--ca CAFILE] [--mode last_n|since_date]\n"
        "                  [--num N] [--since YYYY-MM-DD] [--unread-only] [--spam]\n",
    .about =
        "Reads one account over IMAP the way a check does and prints, as JSON on stdout,\n"
        "one object per message in the reader's order: subject, from, date, message_id,\n"
        "body, is_unread and folder.\n",
    .options = {ACCOUNT_OPTION,
                CA_OPTION,
                {"--mode last_n", "the last N messages of each folder read (the default)"},
                {"--mode since_date", "every message since the day given with --since"},
                {"--num N", "how many messages last_n reads (10 unless given)"},
                {"--since YYYY-MM-DD", "the first day since_date reads"},
                {"--unread-only", "the unread messages only"},
                {"--spam", "reads the first spam or junk folder the server has too"},
                HELP_OPTION},
    .exit_status =
        "Exit status: 0 done, 1 a failure (its text on stderr), 2 a command line it\n"
        "cannot take.\n"};

}  // namespace

int main(int argc, char** argv) {
  CoreDumpBlocker::block();  // before the account's password is in memory
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString account_file, ca_file, mode = QStringLiteral("last_n"), since;
  int num = 10;
  bool unread_only = false, spam = false;
  // Looked up only after the branches that need has_value have passed an option by, so a known
  // option at the end of the line is told that it needs a value instead of being called unknown. A
  // new option with a value belongs both here and in the chain below.
  const QStringList valued{"--account", "--ca", "--mode", "--num", "--since"};
  // Taking a value moves i past it, so the value is not read as an option, even when it starts
  // with "--". An option given twice keeps its last value.
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (is_help_option(a))
      return print_tool_help(USAGE);
    else if (a == "--account" && has_value)
      account_file = args[++i];
    else if (a == "--ca" && has_value)
      ca_file = args[++i];
    else if (a == "--mode" && has_value)
      mode = args[++i];
    else if (a == "--num" && has_value) {
      bool ok = false;
      // ok is false for text that is no number and for one too large for an int; "-1" parses and
      // is refused by the sign test, while 0 passes.
      num = args[++i].toInt(&ok);
      if (!ok || num < 0)
        return tool_usage_error(USAGE, QStringLiteral("--num takes a whole number, 0 or more"));
    } else if (a == "--since" && has_value)
      since = args[++i];
    else if (a == "--unread-only")
      unread_only = true;
    else if (a == "--spam")
      spam = true;
    else if (valued.contains(a))
      return tool_usage_error(USAGE, a + QStringLiteral(" needs a value"));
    else
      return tool_usage_error(USAGE, QStringLiteral("unknown option ") + a);
  }
  // Checked after the loop, so the options may come in any order. An empty value counts as
  // missing.
  if (account_file.isEmpty())
    return tool_usage_error(USAGE, QStringLiteral("--account FILE is required"));
  if (mode != "last_n" && mode != "since_date")
    return tool_usage_error(USAGE, QStringLiteral("--mode is last_n or since_date"));
  // Without --since the text is empty and the date invalid, which matters only in since_date mode.
  // A day that does not exist, such as 2023-02-30, is invalid too.
  const QDate since_day = QDate::fromString(since, Qt::ISODate);
  if (mode == "since_date" && !since_day.isValid())
    return tool_usage_error(USAGE, QStringLiteral("--since takes a date as YYYY-MM-DD"));
  Account account;
  // The command line is fully checked by now, so a usage error exits with 2 before the password
  // file is opened.
  if (const QString error = read_tool_account(account_file, account); !error.isEmpty())
    return fail(error);
  ImapSettings settings;
  // Without --ca the path is empty, and the call leaves the list as it is and reports no error.
  if (const QString error = read_tool_ca(ca_file, settings.extra_ca_certificates); !error.isEmpty())
    return fail(error);
  try {
    const MailboxReader reader(settings);
    // The day starts at 00:00 local time, so --since 2024-03-05 includes that whole day. All
    // records are collected before the first is printed: a fetch that throws leaves stdout empty.
    const std::vector<EmailRecord> records =
        mode == "since_date" ? reader.fetch_emails_since(account, QDateTime(since_day, QTime(0, 0)),
                                                         unread_only, spam)
                             : reader.fetch_emails(account, num, unread_only, spam);
    for (const EmailRecord& r : records) {
      const QJsonObject o{
          {"subject", r.subject},         {"from", r.from}, {"date", r.date},
          {"message_id", r.message_id},   {"body", r.body}, {"is_unread", r.is_unread},
          {"folder", r.folder_or_inbox()}};
      // Compact JSON escapes line breaks and NUL characters inside the strings, so each record
      // stays on one line and fputs does not stop early.
      std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    }
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
  // Reached also when no message matched: nothing is printed, and that is a success.
  return 0;
}
