// SPDX-License-Identifier: GPL-3.0-or-later
// Sends a reply to a saved message the way the reply composer does, for developers:
//   mail-send --account FILE [--ca CAFILE] [--implicit-tls-port PORT] [--number N]
//             --original MESSAGE.eml --to ADDRESS [--bcc "a@x, b@y"] --text TEXT
// FILE holds the account as one JSON object in the accounts-file form, with its password.
// MESSAGE.eml is decoded as a check decodes it (N is its sequence number, for a message
// without Message-ID). Prints "sent" and exits 0 when every recipient took the reply; on failure,
// also when some recipients refused it (they are named), the text goes to stderr and the exit
// status is 1. The command line takes the form of the other tools (ToolCommandLine.h).
#include "CoreDumpBlocker.h"
#include "MessageDecoding.h"
#include "ReplySender.h"
#include "ToolAccount.h"
#include "ToolCommandLine.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

int fail(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  return 1;
}

const ToolUsage USAGE{
    .name = "mail-send",
    .synopsis =
        "usage: mail-send --account FILE [--ca CAFILE] [--implicit-tls-port PORT]\n"
        "                 [--number N] --original MESSAGE.eml --to ADDRESS\n"
        "                 [--bcc \"a@x, b@y\"] --text TEXT\n",
    .about =
        "Sends a reply to a saved message the way the reply composer does, through the\n"
        "account's SMTP server, and prints \"sent\" on stdout: the subject \"Re: ...\",\n"
        "In-Reply-To and References from the message's Message-ID, the blind copies in\n"
        "the envelope only.\n",
    .options = {{ACCOUNT_OPTION.names,
                 "the account, one JSON object in the accounts-file\n"
                 "form with its password, smtp_server and smtp_port"},
                CA_OPTION,
                {"--implicit-tls-port PORT",
                 "the port that speaks TLS from the first byte (465\n"
                 "unless given); every other port must offer STARTTLS"},
                {"--number N",
                 "the message's sequence number, for the identifier\n"
                 "of a message without Message-ID (1 unless given)"},
                {"--original MESSAGE.eml", "the message replied to, decoded as a check does"},
                {"--to ADDRESS", "the recipient"},
                {"--bcc \"a@x, b@y\"", "blind copies, separated by commas"},
                {"--text TEXT", "the reply's text"},
                HELP_OPTION},
    .exit_status =
        "Exit status: 0 sent to every recipient, 1 a failure (its text on stderr; when\n"
        "some recipients got the reply, it names those that refused it), 2 a command\n"
        "line it cannot take.\n"};

}  // namespace

int main(int argc, char** argv) {
  CoreDumpBlocker::block();  // before the account's password is in memory
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString account_file, ca_file, original_file, to, bcc, text, number = QStringLiteral("1");
  SmtpSettings settings;
  const QStringList valued{"--account", "--ca",   "--original", "--to",
                           "--bcc",     "--text", "--number",   "--implicit-tls-port"};
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (is_help_option(a)) return print_tool_help(USAGE);
    if (!valued.contains(a)) return tool_usage_error(USAGE, QStringLiteral("unknown option ") + a);
    if (i + 1 >= args.size()) return tool_usage_error(USAGE, a + QStringLiteral(" needs a value"));
    const QString value = args[++i];
    if (a == "--account")
      account_file = value;
    else if (a == "--ca")
      ca_file = value;
    else if (a == "--original")
      original_file = value;
    else if (a == "--to")
      to = value;
    else if (a == "--bcc")
      bcc = value;
    else if (a == "--text")
      text = value;
    else if (a == "--number")
      number = value;
    else if (a == "--implicit-tls-port" && value.toUShort() > 0)
      settings.implicit_tls_port = value.toUShort();
    else
      return tool_usage_error(USAGE, QStringLiteral("--implicit-tls-port takes a port number"));
  }
  if (account_file.isEmpty())
    return tool_usage_error(USAGE, QStringLiteral("--account FILE is required"));
  if (original_file.isEmpty())
    return tool_usage_error(USAGE, QStringLiteral("--original MESSAGE.eml is required"));
  Account account;
  if (const QString error = read_tool_account(account_file, account); !error.isEmpty())
    return fail(error);
  QByteArray original;
  if (const QString error = read_tool_file(original_file, original); !error.isEmpty())
    return fail(error);
  if (const QString error = read_tool_ca(ca_file, settings.extra_ca_certificates); !error.isEmpty())
    return fail(error);

  try {
    // The composer's checks, in its order.
    if (to.trimmed().isEmpty()) return fail(QStringLiteral("Reply-to address is empty."));
    const QStringList invalid = ReplySender::invalid_bcc_entries(bcc);
    if (!invalid.isEmpty())
      return fail(QStringLiteral("Invalid email addresses:\n") +
                  invalid.join(QStringLiteral(", ")));
    if (text.trimmed().isEmpty()) return fail(QStringLiteral("Reply body is empty."));
    if (account.email.isEmpty() || account.password.isEmpty())
      return fail(QStringLiteral("Account credentials not found."));

    const DecodedMessage record = decode_message(original, account.email, number);
    const ReplyMessage reply{.from = account.email,
                             .to = to.trimmed(),
                             .subject = ReplyMessage::reply_subject(record.subject),
                             .in_reply_to = record.message_id,
                             .text = text};
    const SendOutcome outcome =
        ReplySender(settings).send(account, reply, ReplySender::bcc_list(bcc));
    if (!outcome.all_accepted())
      return fail(ReplySender::partly_sent_text(outcome, outcome.recipients.size()));
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
  std::puts("sent");
  return 0;
}
