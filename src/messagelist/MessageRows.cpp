#include "MessageRows.h"

namespace MessageRows {

Status status_of(const EmailRecord& record, const QSet<QString>& replied_ids) {
  const bool unread = record.is_unread;
  const bool replied = replied_ids.contains(record.message_id);
  QStringList marks;
  if (unread) marks << QStringLiteral("🔵");
  if (replied) marks << QStringLiteral("(R)");
  const QString tag = replied  ? QStringLiteral("replied")
                      : unread ? QStringLiteral("unread")
                               : QStringLiteral("read");
  return {marks.join(QLatin1Char(' ')), tag};
}

QString listed_subject(const EmailRecord& record) {
  const QString folder = record.folder_or_inbox();
  if (folder == QLatin1String("INBOX")) return record.subject;
  QString short_name = folder;
  short_name.remove(QStringLiteral("[Gmail]/"));
  short_name.remove(QStringLiteral("INBOX."));
  return QStringLiteral("[%1] %2").arg(short_name, record.subject);
}

EmailListRow row_of(const EmailRecord& record, const QSet<QString>& replied_ids) {
  return {status_of(record, replied_ids).mark, record.account, record.date, record.from,
          listed_subject(record)};
}

}  // namespace MessageRows
