// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplyMessage.h"

#include "HeaderField.h"
#include "PlainTextPart.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

bool has_line_break(const QString& value) {
  return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
}

// RFC 5322 unfolding: a line break followed by white space is folding, not content.
QString unfolded(QString value) {
  // The lookahead leaves the white space in place: "a\r\n b" becomes "a b". A line break before
  // anything else stays in the value, so build() can still refuse it in a Message-ID.
  static const QRegularExpression folding(QStringLiteral("\\r?\\n(?=[ \\t])"));
  return value.replace(folding, QString());
}

// Refuses a line break where no encoding can carry it: in an address or a Message-ID.
void refuse_line_break(const QString& value, const char* what) {
  if (has_line_break(value))
    throw ReplyMessageError(std::string("the ") + what + " holds a line break");
}

QByteArray random_boundary() {
  QByteArray b = "===============";
  for (int i = 0; i < 19; ++i) b += char('0' + QRandomGenerator::system()->bounded(10));
  return b + "==";
}

// The domain of an address ("a@b.test" or "Name <a@b.test>"), when it is a plain host name
// that may stand in a Message-ID as it is.
QString domain_of(const QString& sender) {
  // With a display name in front, only the text inside the first pair of angle brackets counts as
  // the address.
  static const QRegularExpression angle(QStringLiteral("<([^<>]*)>"));
  const QRegularExpressionMatch m = angle.match(sender);
  const QString address = (m.hasMatch() ? m.captured(1) : sender).trimmed();
  // A quoted local part may itself hold "@": "\"a@b\"@c.test" must give "c.test".
  const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
  if (at < 0) return {};
  static const QRegularExpression host(
      QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*"
                     "[A-Za-z0-9])?)*$"));
  const QString domain = address.mid(at + 1);
  return domain.size() <= 253 && host.match(domain).hasMatch() ? domain : QString();
}

}  // namespace

QString ReplyMessage::reply_subject(const QString& original) {
  if (original.toLower().startsWith(QLatin1String("re:"))) return original;
  return QStringLiteral("Re: ") + original;
}

// `when` must be valid: an invalid date has day and month 0, which would index the name tables at
// -1. build() puts the current time in place of an invalid date before calling this.
QByteArray ReplyMessage::date_value(const QDateTime& when) {
  static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = when.date();
  const QTime t = when.time();
  const int offset = when.offsetFromUtc() / 60;
  // The sign is taken off before the split into hours and minutes, as / and % would both give
  // negative parts: -210 minutes becomes 210, then 3 and 30, printed as "-0330".
  const int minutes = offset < 0 ? -offset : offset;
  return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", days[d.dayOfWeek() - 1],
                           d.day(), months[d.month() - 1], d.year(), t.hour(), t.minute(),
                           t.second(), offset < 0 ? '-' : '+', minutes / 60, minutes % 60)
      .toLatin1();
}

QString ReplyMessage::fresh_message_id(const QString& sender, const QDateTime& when) {
  QString domain = domain_of(sender);
  if (domain.isEmpty()) domain = QStringLiteral("localhost");
  const quint64 random = QRandomGenerator::system()->generate64();
  // The random number is padded to 16 hexadecimal digits.
  return QStringLiteral("<%1.%2@%3>")
      .arg(when.toMSecsSinceEpoch())
      .arg(random, 16, 16, QLatin1Char('0'))
      .arg(domain);
}

QByteArray ReplyMessage::build(QByteArray boundary) const {
  const QString to_address = to.trimmed();
  refuse_line_break(from, "sender's address");
  refuse_line_break(to_address, "recipient's address");
  // Unfolding comes before the check, so a folded Message-ID is accepted and only a break that is
  // not folding throws.
  const QString thread_id = unfolded(in_reply_to);
  refuse_line_break(thread_id, "original message's Message-ID");
  // Taken once, so the Date field and a fresh Message-ID carry the same moment.
  const QDateTime when = date.isValid() ? date : QDateTime::currentDateTime();
  const QString own_id = message_id.isEmpty() ? fresh_message_id(from, when) : message_id;
  refuse_line_break(own_id, "reply's Message-ID");

  // The part is encoded before the boundary is settled, because the search below must see the
  // bytes that are sent. A boundary passed in by the caller is replaced too if it occurs there.
  const PlainTextPart part = PlainTextPart::of(text.trimmed());
  // The boundary must not occur in what it encloses.
  while (boundary.isEmpty() || part.content.contains(boundary)) boundary = random_boundary();

  // The quotes are needed: a random boundary holds "=", which a bare parameter value may not
  // contain.
  QByteArray message = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += HeaderField::verbatim("From", from, "sender's address");
  message += HeaderField::address("To", to_address, "recipient's address");
  // A folded subject is unfolded; any other line break goes inside an encoded word.
  message += HeaderField::text("Subject", unfolded(subject));
  if (!thread_id.isEmpty()) {
    message += HeaderField::verbatim("In-Reply-To", thread_id, "original message's Message-ID");
    message += HeaderField::verbatim("References", thread_id, "original message's Message-ID");
  }
  message += "Date: " + date_value(when) + "\r\n";
  message += HeaderField::verbatim("Message-ID", own_id, "reply's Message-ID");
  // The first CRLF is the blank line that ends the message header, and the one after part.header
  // ends the part's. The CRLF before the closing delimiter belongs to that delimiter, so a reader
  // gets part.content back without an added line break.
  message += "\r\n--" + boundary + "\r\n" + part.header + "\r\n" + part.content + "\r\n--" +
             boundary + "--\r\n";
  return message;
}
