// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmtpSession.h"

#include "HostConnection.h"
#include "TlsFailure.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QMessageAuthenticationCode>
#include <QSslSocket>

namespace {

// Account address and password travel base64-encoded, yet must be ASCII: the login takes no
// other characters, and a NUL would split PLAIN's response in the wrong place.
std::optional<std::string> unsendable(const QString& value, const char* what) {
  for (QChar ch : value) {
    if (ch.unicode() > 0x7F)
      return std::string("the ") + what +
             " holds a character beyond ASCII, which the SMTP login cannot carry";
    if (ch.unicode() == 0)
      return std::string("the ") + what +
             " holds a NUL character, which the SMTP login cannot carry";
  }
  return std::nullopt;
}

bool domain_name(const QString& name) {
  if (!name.contains(QLatin1Char('.')) || name.startsWith(QLatin1Char('.')) ||
      name.endsWith(QLatin1Char('.')))
    return false;
  for (QChar ch : name)
    if (!(ch.isLetterOrNumber() && ch.unicode() < 0x80) && ch != QLatin1Char('-') &&
        ch != QLatin1Char('.'))
      return false;
  return true;
}

QString seconds(int ms) { return QString::number(ms / 1000.0); }

}  // namespace

SmtpSession::SmtpSession(SmtpSettings settings) : settings_(std::move(settings)) {}

SmtpSession::~SmtpSession() { close(); }

void SmtpSession::close() {
  if (socket_) socket_->abort();
  socket_.reset();
  tls_failure_.reset();
  reader_.reset();
  extensions_.clear();
}

void SmtpSession::fail(const std::string& text) {
  close();
  throw SmtpError(text);
}

void SmtpSession::refused(const SmtpReply& reply) { fail(reply.describe().toStdString()); }

QByteArray SmtpSession::envelope_address(const QString& entry) {
  QString address = entry.trimmed();
  // A control character anywhere, the name included, means the entry is not what it seems.
  for (QChar ch : address)
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
      throw SmtpError(QStringLiteral("the address \"%1\" cannot be sent: it holds a control "
                                     "character")
                          .arg(address.simplified())
                          .toStdString());
  // "Name <a@b>": only what stands in the first angle brackets goes on the command line.
  const qsizetype open = address.indexOf(QLatin1Char('<'));
  if (open >= 0) {
    const qsizetype end = address.indexOf(QLatin1Char('>'), open + 1);
    if (end > open + 1) address = address.mid(open + 1, end - open - 1).trimmed();
  }
  if (address.isEmpty()) throw SmtpError("an address of the message is empty");
  for (QChar ch : address) {
    if (ch.unicode() > 0x7F || ch == QLatin1Char('<') || ch == QLatin1Char('>'))
      throw SmtpError(QStringLiteral("the address \"%1\" cannot be sent: it holds %2")
                          .arg(address, ch.unicode() > 0x7F
                                            ? QStringLiteral("a character beyond ASCII")
                                            : QStringLiteral("an angle bracket"))
                          .toStdString());
  }
  return address.toLatin1();
}

QByteArray SmtpSession::data_block(QByteArrayView message) {
  QByteArray out;
  out.reserve(message.size() + message.size() / 64 + 8);
  bool line_start = true;
  for (qsizetype i = 0; i < message.size(); ++i) {
    const char ch = message[i];
    if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      out += "\r\n";
      line_start = true;
      continue;
    }
    if (line_start && ch == '.') out += '.';
    out += ch;
    line_start = false;
  }
  if (!line_start) out += "\r\n";
  return out + ".\r\n";
}

QByteArray SmtpSession::client_name() const {
  if (!settings_.client_name.isEmpty()) return settings_.client_name.toLatin1();
  QString name = QHostInfo::localHostName();
  const QString domain = QHostInfo::localDomainName();
  if (!name.contains(QLatin1Char('.')) && !domain.isEmpty()) name += QLatin1Char('.') + domain;
  if (domain_name(name)) return name.toLatin1();
  // A host without a domain name greets with its address (RFC 5321 section 4.1.3).
  QHostAddress local = socket_->localAddress();
  local.setScopeId({});  // "fe80::1%eth0" is no address literal
  if (local.protocol() == QAbstractSocket::IPv6Protocol)
    return "[IPv6:" + local.toString().toLatin1() + "]";
  return "[" + local.toString().toLatin1() + "]";
}

void SmtpSession::open(const Account& account) {
  bool ok = false;
  const int port = account.smtp_port.trimmed().toInt(&ok, 10);
  if (!ok || port < 0 || port > 65535)
    throw SmtpError("the SMTP port \"" + account.smtp_port.toStdString() +
                    "\" is not a number from 0 to 65535");
  // A connection the caller gives is secured already, as one on the implicit-TLS port.
  const bool implicit_tls = port == settings_.implicit_tls_port || bool(settings_.connected_socket);
  connect_to(account.smtp_server, quint16(port), implicit_tls);
  const SmtpReply greeting = read_reply();
  if (greeting.code != 220) refused(greeting);
  greet();
  if (!implicit_tls) {
    if (!extensions_.contains("STARTTLS"))
      fail("the SMTP server does not offer STARTTLS, so the connection cannot be secured");
    const SmtpReply reply = command("STARTTLS");
    if (reply.code != 220) refused(reply);
    start_tls();
    // What the server said before TLS may have been changed on the way (RFC 3207, 4.2).
    greet();
  }
  log_in(account);
}

void SmtpSession::connect_to(const QString& host, quint16 port, bool implicit_tls) {
  host_ = host;
  if (settings_.connected_socket) {
    socket_ = settings_.connected_socket();
    if (!socket_) fail("no connection to the SMTP server was given");
    return;
  }
  socket_ = HostConnection::verifying_socket(settings_.extra_ca_certificates);
  const QString failure =
      HostConnection::open(*socket_, host, port, implicit_tls, settings_.timeout_ms);
  if (!failure.isEmpty())
    fail(QStringLiteral("cannot %1 to %2:%3: %4")
             .arg(implicit_tls ? QStringLiteral("open a secure connection")
                               : QStringLiteral("connect"),
                  host, QString::number(port), failure)
             .toStdString());
  if (implicit_tls) tls_failure_ = TlsFailure::watch(*socket_);
}

void SmtpSession::end_if_tls_failed() {
  if (tls_failure_ && !tls_failure_->isEmpty())
    fail("the TLS connection to the SMTP server failed: " + tls_failure_->toStdString());
}

void SmtpSession::start_tls() {
  // Bytes sent after the go-ahead and before the handshake would pass as protected replies.
  if (reader_.has_pending() || socket_->bytesAvailable() > 0)
    fail("the SMTP server sent data after agreeing to STARTTLS");
  socket_->startClientEncryption();
  if (!socket_->waitForEncrypted(settings_.timeout_ms))
    fail("the TLS handshake with the SMTP server failed: " +
         HostConnection::handshake_failure(*socket_, settings_.timeout_ms).toStdString());
  tls_failure_ = TlsFailure::watch(*socket_);
}

QHash<QByteArray, QByteArray> SmtpSession::extensions_of(const SmtpReply& ehlo) {
  QHash<QByteArray, QByteArray> extensions;
  // The first line names the server; each further line is one extension.
  for (qsizetype i = 1; i < ehlo.lines.size(); ++i) {
    const QByteArray line = ehlo.lines[i].trimmed();
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '=') ++end;
    const QByteArray keyword = line.left(end).toUpper();
    if (keyword.isEmpty()) continue;
    // "AUTH PLAIN" and the old "AUTH=LOGIN" may both be there: keep every parameter.
    QByteArray& parameters = extensions[keyword];
    if (!parameters.isEmpty()) parameters += ' ';
    parameters += line.mid(end + 1).trimmed().toUpper();
  }
  return extensions;
}

void SmtpSession::greet() {
  extensions_.clear();
  const QByteArray name = client_name();
  const SmtpReply ehlo = command("EHLO " + name);
  if (ehlo.code == 250) {
    extensions_ = extensions_of(ehlo);
    return;
  }
  const SmtpReply helo = command("HELO " + name);
  if (helo.code != 250) refused(helo);
}

void SmtpSession::log_in(const Account& account) {
  if (!extensions_.contains("AUTH")) fail("the SMTP server does not offer a login (AUTH)");
  for (const auto& problem :
       {unsendable(account.email, "account's address"), unsendable(account.password, "password")})
    if (problem) fail(*problem);
  const QList<QByteArray> offered = extensions_.value("AUTH").split(' ');
  const QByteArray user = account.email.toLatin1();
  const QByteArray password = account.password.toLatin1();
  std::optional<SmtpReply> last_refusal;
  for (const QByteArray& mechanism : settings_.auth_mechanisms) {
    if (!offered.contains(mechanism)) continue;
    SmtpReply reply;
    if (mechanism == "CRAM-MD5") {
      reply = command("AUTH CRAM-MD5");
      if (reply.code == 334) {
        const auto challenge = QByteArray::fromBase64Encoding(
            reply.lines.value(0).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!challenge) fail("the SMTP server's CRAM-MD5 challenge is not base64");
        const QByteArray digest =
            QMessageAuthenticationCode::hash(*challenge, password, QCryptographicHash::Md5);
        reply = command((user + ' ' + digest.toHex()).toBase64());
      }
    } else if (mechanism == "PLAIN") {
      reply = command("AUTH PLAIN " + ('\0' + user + '\0' + password).toBase64());
    } else if (mechanism == "LOGIN") {
      reply = command("AUTH LOGIN " + user.toBase64());
      if (reply.code == 334) reply = command(password.toBase64());
    } else {
      continue;
    }
    if (reply.code == 235 || reply.code == 503) return;  // 503: already logged in
    if (reply.code == 334) fail("the SMTP server asked for more than the login holds");
    last_refusal = reply;
  }
  if (!last_refusal)
    fail("the SMTP server offers no login method this program knows (CRAM-MD5, PLAIN, LOGIN)");
  refused(*last_refusal);
}

void SmtpSession::send_mail(const QString& sender, const QStringList& recipients,
                            const QByteArray& message) {
  QByteArray from;
  QList<QByteArray> to;
  try {
    from = envelope_address(sender);
    for (const QString& r : recipients) to << envelope_address(r);
  } catch (const SmtpError& e) {
    fail(e.what());
  }
  if (to.isEmpty()) fail("the message has no recipient");
  const QByteArray data = data_block(message);

  QByteArray mail = "MAIL FROM:<" + from + ">";
  if (extensions_.contains("SIZE")) mail += " SIZE=" + QByteArray::number(message.size());
  const SmtpReply mail_reply = command(mail);
  if (mail_reply.code != 250) {
    reset_transaction();
    refused(mail_reply);
  }
  QStringList refusals;
  for (const QByteArray& address : to) {
    const SmtpReply reply = command("RCPT TO:<" + address + ">");
    if (reply.code != 250 && reply.code != 251) refusals << reply.describe();
  }
  if (refusals.size() == to.size()) {
    reset_transaction();
    fail(to.size() == 1 ? refusals.first().toStdString()
                        : "the SMTP server refused every recipient: " +
                              refusals.join(QStringLiteral("; ")).toStdString());
  }
  const SmtpReply go_ahead = command("DATA");
  if (go_ahead.code != 354) {
    reset_transaction();
    refused(go_ahead);
  }
  send(data);
  const SmtpReply accepted = read_reply();
  if (accepted.code != 250) {
    reset_transaction();
    refused(accepted);
  }
}

void SmtpSession::quit() {
  // The server's reply does not matter; that it comes does.
  command("QUIT");
  close();
}

void SmtpSession::reset_transaction() {
  // The failure that led here is what gets reported, whatever RSET gives.
  try {
    command("RSET");
  } catch (const SmtpError&) {
  }
}

SmtpReply SmtpSession::command(const QByteArray& line) {
  send(line + "\r\n");
  return read_reply();
}

void SmtpSession::send(const QByteArray& bytes) {
  end_if_tls_failed();
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
    fail("the connection to the SMTP server is closed");
  socket_->write(bytes);
  while (socket_->bytesToWrite() > 0) {
    if (!socket_->waitForBytesWritten(settings_.timeout_ms)) {
      end_if_tls_failed();
      const QString reason = socket_->error() == QAbstractSocket::SocketTimeoutError
                                 ? QStringLiteral("the server took no data for %1 seconds")
                                       .arg(seconds(settings_.timeout_ms))
                                 : socket_->errorString();
      fail("sending to the SMTP server failed: " + reason.toStdString());
    }
  }
}

SmtpReply SmtpSession::read_reply() {
  // One limit for the whole reply: a server trickling a byte at a time cannot stretch it.
  const QDeadlineTimer deadline(settings_.timeout_ms);
  for (;;) {
    try {
      if (auto reply = reader_.next()) return std::move(*reply);
    } catch (const SmtpProtocolError& e) {
      fail(std::string("the SMTP server's reply cannot be read: ") + e.what());
    }
    if (!socket_) fail("the connection to the SMTP server is closed");
    if (socket_->bytesAvailable() == 0 &&
        (deadline.hasExpired() || !socket_->waitForReadyRead(int(deadline.remainingTime())))) {
      end_if_tls_failed();
      if (deadline.hasExpired() || socket_->error() == QAbstractSocket::SocketTimeoutError)
        fail(QStringLiteral("the SMTP server did not answer within %1 seconds")
                 .arg(seconds(settings_.timeout_ms))
                 .toStdString());
      fail("the SMTP server closed the connection");
    }
    end_if_tls_failed();  // also when the failure came with the last readable bytes
    reader_.feed(socket_->readAll());
  }
}
