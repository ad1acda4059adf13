// SPDX-License-Identifier: GPL-3.0-or-later
// Sends a reply to a saved message the way the reply composer does, for developers:
//   mail-send --account FILE [--ca CAFILE] [--implicit-tls-port PORT] [--number N]
//             --original MESSAGE.eml --to ADDRESS [--bcc "a@x, b@y"] --text TEXT
// FILE holds the account as one JSON object in the accounts-file form, with its password.
// MESSAGE.eml is decoded as a check decodes it (N is its sequence number, for a message
// without Message-ID). Prints "sent" and exits 0; on failure the error goes to stderr and the
// exit status is 1.
#include "MessageDecoding.h"
#include "ReplySender.h"
#include "ToolAccount.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

int fail(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  return 1;
}

const char* const USAGE =
    "usage: mail-send --account FILE [--ca CAFILE] [--implicit-tls-port PORT] [--number N] "
    "--original MESSAGE.eml --to ADDRESS [--bcc \"a@x, b@y\"] --text TEXT";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString account_file, ca_file, original_file, to, bcc, text, number = QStringLiteral("1");
  SmtpSettings settings;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (i + 1 >= args.size()) return fail(QString::fromLatin1(USAGE));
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
      return fail(QString::fromLatin1(USAGE));
  }
  if (account_file.isEmpty() || original_file.isEmpty()) return fail(QString::fromLatin1(USAGE));
  Account account;
  if (const QString error = read_tool_account(account_file, account); !error.isEmpty())
    return fail(error);
  QFile original(original_file);
  if (!original.open(QIODevice::ReadOnly))
    return fail(QStringLiteral("cannot read ") + original_file);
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

    const DecodedMessage record = decode_message(original.readAll(), account.email, number);
    const ReplyMessage reply{.from = account.email,
                             .to = to.trimmed(),
                             .subject = ReplyMessage::reply_subject(record.subject),
                             .in_reply_to = record.message_id,
                             .text = text};
    ReplySender(settings).send(account, reply, ReplySender::bcc_list(bcc));
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
  std::puts("sent");
  return 0;
}
