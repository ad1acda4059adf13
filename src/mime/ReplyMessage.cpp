#include "ReplyMessage.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// ASCII that may stand in a header field as it is: no control character but TAB.
bool printable_ascii(const QString& value) {
  for (QChar ch : value)
    if ((ch.unicode() < 0x20 && ch != QLatin1Char('\t')) || ch.unicode() > 0x7E) return false;
  return true;
}

bool has_line_break(const QString& value) {
  return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
}

// RFC 5322 unfolding: a line break followed by white space is folding, not content.
QString unfolded(QString value) {
  static const QRegularExpression folding(QStringLiteral("\\r?\\n(?=[ \\t])"));
  return value.replace(folding, QString());
}

QByteArray q_word(const QByteArray& utf8) {
  // The characters RFC 2047 allows as themselves in a phrase; "_" stands for a space.
  QByteArray out = "=?utf-8?q?";
  for (const char c : utf8) {
    const uchar ch = uchar(c);
    const bool alnum =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (alnum || QByteArrayView("!*+-/").contains(c))
      out += c;
    else if (ch == ' ')
      out += '_';
    else
      out += '=' + QByteArray::number(ch, 16).rightJustified(2, '0').toUpper();
  }
  return out + "?=";
}

QByteArray b_word(const QByteArray& utf8) { return "=?utf-8?b?" + utf8.toBase64() + "?="; }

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

QByteArray ReplyMessage::header_value(const QString& value) {
  if (printable_ascii(value)) return value.toLatin1();
  const QByteArray utf8 = value.toUtf8();
  const QByteArray q = q_word(utf8), b = b_word(utf8);
  return q.size() < b.size() ? q : b;
}

QByteArray ReplyMessage::address_header_value(const QString& value) {
  // "Name <address>": only the name may be an encoded word (RFC 2047 section 5); an encoded
  // address would be no address at all to the reader's program.
  static const QRegularExpression named(QStringLiteral("^([^<]*\\S)\\s*<([\\x21-\\x7e]+)>$"));
  const QRegularExpressionMatch m = named.match(value);
  if (printable_ascii(value) || !m.hasMatch() || m.captured(2).contains(QLatin1Char('<')) ||
      m.captured(2).contains(QLatin1Char('>')))
    return header_value(value);
  return header_value(m.captured(1)) + " <" + m.captured(2).toLatin1() + ">";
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
  message += "From: " + header_value(from) + "\r\n";
  message += "To: " + address_header_value(to_address) + "\r\n";
  // A folded subject is unfolded; any other line break goes inside an encoded word.
  message += "Subject: " + header_value(unfolded(subject)) + "\r\n";
  if (!thread_id.isEmpty()) {
    message += "In-Reply-To: " + header_value(thread_id) + "\r\n";
    message += "References: " + header_value(thread_id) + "\r\n";
  }
  message +=
      "\r\n--" + boundary + "\r\n" + part + "\r\n" + content + "\r\n--" + boundary + "--\r\n";
  return message;
}
