// SPDX-License-Identifier: GPL-3.0-or-later
#include "NewMailNotice.h"

#include <QStringList>

namespace {

// The first `n` code points; a surrogate pair is never split.
QString first_code_points(const QString& text, int n) {
  qsizetype end = 0;
  for (int taken = 0; taken < n && end < text.size(); ++taken)
    end += (text.at(end).isHighSurrogate() && end + 1 < text.size() &&
            text.at(end + 1).isLowSurrogate())
               ? 2
               : 1;
  return text.first(end);
}

}  // namespace

QString NewMailNotice::body(int count, const std::vector<EmailRecord>& records) {
  QStringList lines;
  for (const EmailRecord& record : records) {
    if (lines.size() == LISTED) break;
    if (record.is_new) lines << first_code_points(record.subject, SUBJECT_CHARS);
  }
  QString text = lines.join(QLatin1Char('\n'));
  if (count > LISTED) text += QStringLiteral("\n...and %1 more").arg(count - LISTED);
  return text;
}

QString NewMailNotice::title(int count) {
  return QStringLiteral("📬 Corvantis: %1 New Email(s)!").arg(count);
}

QString NewMailNotice::box_text(int count, const std::vector<EmailRecord>& records) {
  return QStringLiteral("%1 new email(s) found!\n\n%2").arg(count).arg(body(count, records));
}
