#include "ReplyMessage.h"

#include "HeaderField.h"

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

  const QString body_text = text.trimmed();
  bool ascii = true;
  for (QChar ch : body_text) ascii = ascii && ch.unicode() < 0x80;
  QByteArray part = "Content-Type: text/plain; charset=";
  QByteArray content;
  if (ascii) {
    part += "\"us-ascii\"\r\nMIME-Version: 1.0\r\nContent-Transfer-Encoding: 7bit\r\n";
    // 7bit text goes out as it stands, so its lines must end in CRLF already.
    static const QRegularExpression line_end(QStringLiteral("\\r\\n|\\r|\\n"));
    content = QString(body_text).replace(line_end, QStringLiteral("\r\n")).toLatin1();
  } else {
    part += "\"utf-8\"\r\nMIME-Version: 1.0\r\nContent-Transfer-Encoding: base64\r\n";
    const QByteArray encoded = body_text.toUtf8().toBase64();
    for (qsizetype pos = 0; pos < encoded.size(); pos += 76)
      content += encoded.mid(pos, 76) + (pos + 76 < encoded.size() ? "\r\n" : "");
  }
  // The boundary must not occur in what it encloses.
  while (boundary.isEmpty() || content.contains(boundary)) boundary = random_boundary();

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
  message +=
      "\r\n--" + boundary + "\r\n" + part + "\r\n" + content + "\r\n--" + boundary + "--\r\n";
  return message;
}
