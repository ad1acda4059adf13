// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageRows.h"

namespace MessageRows {

// Turns a fetched record into the row the list shows. Unread and replied add up in the mark and
// the description, but the tag holds one value and replied wins: both together give "🔵 (R)",
// "replied" and "unread, replied".
Status status_of(const EmailRecord& record, const QSet<QString>& replied_ids) {
  const bool unread = record.is_unread;
  const bool replied = replied_ids.contains(record.message_id);
  QStringList marks, words;
  if (unread) {
    marks << QStringLiteral("🔵");
    words << QStringLiteral("unread");
  }
  if (replied) {
    marks << QStringLiteral("(R)");
    words << QStringLiteral("replied");
  }
  const QString tag = replied  ? QStringLiteral("replied")
                      : unread ? QStringLiteral("unread")
                               : QStringLiteral("read");
  return {marks.join(QLatin1Char(' ')), tag,
          words.isEmpty() ? QStringLiteral("read") : words.join(QStringLiteral(", "))};
}

QString listed_subject(const EmailRecord& record) {
  const QString folder = record.folder_or_inbox();
  if (folder == QLatin1String("INBOX")) return record.subject;
  QString short_name = folder;
  // For example, "INBOX.Work" with the subject "Hello" is listed as "[Work] Hello".
  short_name.remove(QStringLiteral("[Gmail]/"));
  short_name.remove(QStringLiteral("INBOX."));
  // Both values go in with one arg call, so a "%2" inside a folder name is not taken for a
  // placeholder.
  return QStringLiteral("[%1] %2").arg(short_name, record.subject);
}

EmailListRow row_of(const EmailRecord& record, const QSet<QString>& replied_ids) {
  const Status status = status_of(record, replied_ids);
  return {status.mark, record.account,         record.date,
          record.from, listed_subject(record), status.description};
}

}  // namespace MessageRows
