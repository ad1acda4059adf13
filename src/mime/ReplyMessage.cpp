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

}  // namespace

QString ReplyMessage::reply_subject(const QString& original) {
  if (original.toLower().startsWith(QLatin1String("re:"))) return original;
  return QStringLiteral("Re: ") + original;
}

QByteArray ReplyMessage::build(QByteArray boundary) const {
  const QString to_address = to.trimmed();
  refuse_line_break(from, "sender's address");
  refuse_line_break(to_address, "recipient's address");
  const QString thread_id = unfolded(in_reply_to);
  refuse_line_break(thread_id, "original message's Message-ID");

  const PlainTextPart part = PlainTextPart::of(text.trimmed());
  // The boundary must not occur in what it encloses.
  while (boundary.isEmpty() || part.content.contains(boundary)) boundary = random_boundary();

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
  message += "\r\n--" + boundary + "\r\n" + part.header + "\r\n" + part.content + "\r\n--" +
             boundary + "--\r\n";
  return message;
}
