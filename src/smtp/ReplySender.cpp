// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplySender.h"

#include <algorithm>

// Builds the message, checks the addresses, then runs one SMTP session from open to quit and
// returns what became of each recipient. partly_sent_text words such an outcome for the user. The
// two BCC helpers read the same field differently: one reports faulty entries, the other yields a
// list that fits send's `bcc`.
SendOutcome ReplySender::send(const Account& account, const ReplyMessage& reply,
                              const QStringList& bcc) const {
  const QByteArray message = reply.build();
  const QStringList recipients = QStringList{reply.to.trimmed()} + bcc;
  // Refused here, a bad address costs no connection and leaves nothing half-sent.
  SmtpSession::envelope_address(account.email);
  // Called only for its throw; send_mail derives the envelope addresses again from the same
  // strings.
  for (const QString& r : recipients) SmtpSession::envelope_address(r);

  SmtpSession session(settings_);
  session.open(account);
  const SendOutcome outcome = session.send_mail(account.email, recipients, message);
  // A connection lost after part of the message went out has no QUIT to send.
  if (session.is_open()) session.quit();
  return outcome;
}

QString ReplySender::partly_sent_text(const SendOutcome& outcome, qsizetype max_lines) {
  const QList<SendOutcome::Recipient> refused = outcome.refused();
  QStringList lines;
  // first() must not be asked for more than the list holds, hence the min; five refusals with
  // `max_lines` 3 give three lines and "...and 2 more".
  for (const SendOutcome::Recipient& r : refused.first(std::min(max_lines, refused.size())))
    lines << QString::fromLatin1(r.address) + QStringLiteral(": ") + r.answer;
  if (refused.size() > max_lines)
    lines << QStringLiteral("...and %1 more").arg(refused.size() - max_lines);
  return QStringLiteral("The reply was sent to %1 of %2 recipient(s).\n\nRefused by the server:\n")
             .arg(outcome.accepted_count())
             .arg(outcome.recipients.size()) +
         lines.join(QLatin1Char('\n'));
}

QStringList ReplySender::invalid_bcc_entries(const QString& field) {
  QStringList invalid;
  const QString trimmed = field.trimmed();
  if (trimmed.isEmpty()) return invalid;
  // Empty parts are kept here, so "a@b,,bob" reports "" and "bob".
  for (const QString& entry : trimmed.split(QLatin1Char(',')))
    if (!entry.contains(QLatin1Char('@'))) invalid << entry.trimmed();
  return invalid;
}

QStringList ReplySender::bcc_list(const QString& field) {
  QStringList list;
  // SkipEmptyParts drops only zero-length parts; the blank in "a@b, ,c@d" needs the trimmed check.
  for (const QString& entry : field.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (!entry.trimmed().isEmpty()) list << entry.trimmed();
  return list;
}
