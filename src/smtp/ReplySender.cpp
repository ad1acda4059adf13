// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplySender.h"

void ReplySender::send(const Account& account, const ReplyMessage& reply,
                       const QStringList& bcc) const {
  // Built before the session exists, so a reply that cannot be built opens no connection.
  const QByteArray message = reply.build();
  // The blind copies join only this envelope list; the message bytes are built from the reply
  // alone.
  const QStringList recipients = QStringList{reply.to.trimmed()} + bcc;
  // Refused here, a bad address costs no connection and leaves nothing half-sent.
  SmtpSession::envelope_address(account.email);
  for (const QString& r : recipients) SmtpSession::envelope_address(r);

  SmtpSession session(settings_);
  session.open(account);
  session.send_mail(account.email, recipients, message);
  session.quit();
}

QStringList ReplySender::invalid_bcc_entries(const QString& field) {
  QStringList invalid;
  const QString trimmed = field.trimmed();
  if (trimmed.isEmpty()) return invalid;
  // Empty parts are kept by this split: "a@b," gives "a@b" and "", and the second is reported.
  for (const QString& entry : trimmed.split(QLatin1Char(',')))
    if (!entry.contains(QLatin1Char('@'))) invalid << entry.trimmed();
  return invalid;
}

QStringList ReplySender::bcc_list(const QString& field) {
  QStringList list;
  // SkipEmptyParts drops "" but not " ", hence the second test: "a@b, ,c@d" gives two addresses.
  for (const QString& entry : field.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (!entry.trimmed().isEmpty()) list << entry.trimmed();
  return list;
}
