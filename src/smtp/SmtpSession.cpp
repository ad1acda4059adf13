// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmtpSession.h"

#include "HostConnection.h"
#include "TlsFailure.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QMessageAuthenticationCode>
#include <QSslSocket>
#include <algorithm>
#include <numeric>

namespace {

// Account address and password travel base64-encoded, yet must be ASCII: the login takes no
// other characters, and a NUL would split PLAIN's response in the wrong place.
std::optional<std::string> unsendable(const QString& value, const char* what) {
  // The result names the field but never quotes its value, which keeps the password out of error
  // texts.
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

// Tells a name fit for EHLO from one that is not: "mail.example.org" passes, while "localhost" has
// no dot and "my_pc.lan" has an underscore.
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

// A recipient refused only for this transaction: the server's limit of recipients a message.
bool too_many_recipients(const SmtpReply& reply) {
  if (reply.code == 452) return true;
  if (reply.code != 552 || reply.lines.isEmpty()) return false;
  const QByteArray text = reply.lines.first().toLower();
  return text.startsWith("5.5.3") || text.contains("too many recipients");
}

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

// Closes before throwing, so whoever catches the error holds a session without a socket; a later
// send() then fails as closed.
void SmtpSession::fail(const std::string& text) {
  close();
  throw SmtpError(text);
}

void SmtpSession::refused(const SmtpReply& reply) { fail(reply.describe().toStdString()); }

// Works in a fixed order: control characters are looked for in the whole entry, then the brackets
// are cut away, then the bare address is checked.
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
    // For "Ann <a@b>" the brackets are at 4 and 8, so three characters from 5 are taken. With "<>"
    // or a missing ">" the text stays as it is, and its bracket is refused below.
    if (end > open + 1) address = address.mid(open + 1, end - open - 1).trimmed();
  }
  // Reached by a blank entry and also by "< >", which is empty once trimmed.
  if (address.isEmpty()) throw SmtpError("an address of the message is empty");
  for (QChar ch : address) {
    // The address is placed between angle brackets in MAIL FROM and RCPT TO, so one inside it
    // would end it early.
    if (ch.unicode() > 0x7F || ch == QLatin1Char('<') || ch == QLatin1Char('>'))
      throw SmtpError(QStringLiteral("the address \"%1\" cannot be sent: it holds %2")
                          .arg(address, ch.unicode() > 0x7F
                                            ? QStringLiteral("a character beyond ASCII")
                                            : QStringLiteral("an angle bracket"))
                          .toStdString());
  }
  return address.toLatin1();
}

// Copies byte by byte while tracking whether a line has just begun: "a\n.b" becomes "a", "..b" and
// ".", each followed by CRLF.
QByteArray SmtpSession::data_block(QByteArrayView message) {
  QByteArray out;
  // Leaves room for about one added byte in 64; a message needing more makes the array grow.
  out.reserve(message.size() + message.size() / 64 + 8);
  bool line_start = true;
  for (qsizetype i = 0; i < message.size(); ++i) {
    const char ch = message[i];
    if (ch == '\r' || ch == '\n') {
      // CRLF counts as one line end, while a lone CR is one by itself.
      if (ch == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      out += "\r\n";
      line_start = true;
      continue;
    }
    // The server removes one leading dot from a line. Without the doubling, a line holding just
    // "." would end the message early.
    if (line_start && ch == '.') out += '.';
    out += ch;
    line_start = false;
  }
  // The closing dot must stand on its own line. A message that already ends in a line end gets no
  // extra blank line, and an empty message becomes just the dot line.
  if (!line_start) out += "\r\n";
  return out + ".\r\n";
}

// Prefers the configured name, which is sent unchecked, then the host's full name, then its
// address. The last needs a connected socket, so this is called only after connect_to().
QByteArray SmtpSession::client_name() const {
  if (!settings_.client_name.isEmpty()) return settings_.client_name.toLatin1();
  QString name = QHostInfo::localHostName();
  const QString domain = QHostInfo::localDomainName();
  // A short name gets the domain added: "desk" in "example.org" becomes "desk.example.org".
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
  if (!failure.isEmpty() && implicit_tls && HostConnection::answered_in_plain_text(*socket_))
    fail(HostConnection::plain_text_port(
             host, port,
             QStringLiteral("SMTP with TLS from the first byte is usually on 465, with STARTTLS "
                            "on 587"))
             .toStdString());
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

// Turns "SIZE 1000" into SIZE with "1000", and the two lines "AUTH PLAIN" and "AUTH=LOGIN" into
// AUTH with "PLAIN LOGIN".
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
    // Looking the keyword up has already inserted it, so an extension without parameters, such as
    // STARTTLS, is still found by contains().
    if (!parameters.isEmpty()) parameters += ' ';
    // For a keyword alone, end + 1 lies past the line's end and mid() gives an empty array.
    parameters += line.mid(end + 1).trimmed().toUpper();
  }
  return extensions;
}

// Falls back to HELO when EHLO is refused. The list then stays empty, so open() ends at the
// missing STARTTLS or AUTH.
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

// Tries each configured method that the server offers, in the order of the settings. A refusal
// moves on to the next method, and only the last refusal is reported.
void SmtpSession::log_in(const Account& account) {
  if (!extensions_.contains("AUTH")) fail("the SMTP server does not offer a login (AUTH)");
  for (const auto& problem :
       {unsendable(account.email, "account's address"), unsendable(account.password, "password")})
    if (problem) fail(*problem);
  // extensions_of() made these upper-case and the comparison is exact, so the names in the
  // settings must be upper-case too.
  const QList<QByteArray> offered = extensions_.value("AUTH").split(' ');
  const QByteArray user = account.email.toLatin1();
  const QByteArray password = account.password.toLatin1();
  std::optional<SmtpReply> last_refusal;
  for (const QByteArray& mechanism : settings_.auth_mechanisms) {
    if (!offered.contains(mechanism)) continue;
    SmtpReply reply;
    if (mechanism == "CRAM-MD5") {
      reply = command("AUTH CRAM-MD5");
      // 334 carries the challenge; with another code the method is over, and the checks below the
      // branches judge the reply.
      if (reply.code == 334) {
        // Strict decoding reports a malformed challenge, where the lenient default would skip the
        // bad characters and yield a wrong digest.
        const auto challenge = QByteArray::fromBase64Encoding(
            reply.lines.value(0).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!challenge) fail("the SMTP server's CRAM-MD5 challenge is not base64");
        // The password is only the key of this HMAC and is not sent. The answer is the user, a
        // space and the digest in hex, all base64-encoded.
        const QByteArray digest =
            QMessageAuthenticationCode::hash(*challenge, password, QCryptographicHash::Md5);
        reply = command((user + ' ' + digest.toHex()).toBase64());
      }
    } else if (mechanism == "PLAIN") {
      // PLAIN holds three parts separated by NUL. The first, the identity to act as, is left
      // empty, which means the user itself.
      reply = command("AUTH PLAIN " + ('\0' + user + '\0' + password).toBase64());
    } else if (mechanism == "LOGIN") {
      // The user name goes along with the command, so the 334 that follows asks for the password.
      reply = command("AUTH LOGIN " + user.toBase64());
      if (reply.code == 334) reply = command(password.toBase64());
    } else {
      // A configured method without a branch here is skipped, even if offered, and does not count
      // as refused.
      continue;
    }
    if (reply.code == 235 || reply.code == 503) return;  // 503: already logged in
    // The server still waits for login data and would take the next AUTH command as an answer, so
    // no other method can be tried.
    if (reply.code == 334) fail("the SMTP server asked for more than the login holds");
    last_refusal = reply;
  }
  if (!last_refusal)
    fail("the SMTP server offers no login method this program knows (CRAM-MD5, PLAIN, LOGIN)");
  refused(*last_refusal);
}

SendOutcome SmtpSession::send_mail(const QString& sender, const QStringList& recipients,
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

  SendOutcome outcome;
  for (const QByteArray& address : to) outcome.recipients.append({address, false, {}});
  QList<bool> settled(to.size(), false);
  auto settle = [&](qsizetype i, bool accepted, const QString& answer) {
    outcome.recipients[i].accepted = accepted;
    outcome.recipients[i].answer = answer;
    settled[i] = true;
  };
  auto settle_rest = [&](const QString& answer) {
    for (qsizetype i = 0; i < to.size(); ++i)
      if (!settled[i]) settle(i, false, answer);
  };
  QList<qsizetype> pending(to.size());
  std::iota(pending.begin(), pending.end(), qsizetype(0));
  qsizetype batch = to.size();  // what the server takes in one transaction, once it has said so
  bool delivered = false;       // some recipient has the message
  bool sent_ahead = false;      // the group's envelope went out with the message before

  try {
    while (!pending.isEmpty()) {
      const QList<qsizetype> group = pending.first(std::min(batch, pending.size()));
      pending.remove(0, group.size());
      QList<QByteArray> addresses;
      for (qsizetype i : group) addresses << to[i];
      const EnvelopeAnswers answers =
          sent_ahead ? read_envelope_answers(addresses.size()) : send_envelope(mail, addresses);
      sent_ahead = false;
      if (answers.mail.code != 250) {
        drop_transaction(answers);
        if (!delivered) refused(answers.mail);
        settle_rest(answers.mail.describe());
        break;
      }
      // 452: not in this transaction, maybe in the next (RFC 5321 section 4.5.3.1.10, which
      // also asks to read older servers' 552 "too many recipients" that way).
      QList<qsizetype> accepted, deferred;
      QString deferral;
      for (qsizetype k = 0; k < group.size(); ++k) {
        const SmtpReply& reply = answers.rcpt[k];
        if (reply.code == 250 || reply.code == 251)
          accepted << group[k];
        else if (too_many_recipients(reply)) {
          deferred << group[k];
          deferral = reply.describe();
        } else
          settle(group[k], false, reply.describe());
      }
      if (accepted.isEmpty()) {
        drop_transaction(answers);
        // A server that takes nobody now takes none of those still waiting either.
        if (!deferred.isEmpty()) settle_rest(deferral);
        pending = {};
        for (qsizetype i = 0; i < to.size(); ++i)
          if (!settled[i]) pending << i;
        continue;
      }
      // A refused DATA ends the transaction as it stands, without RSET: with nobody served yet
      // the session closes, which drops it; after an earlier delivery QUIT does.
      if (answers.data->code != 354) {
        if (!delivered) refused(*answers.data);
        settle_rest(answers.data->describe());
        break;
      }
      // A further transaction follows: its envelope may go with this message (RFC 2920
      // section 3.1), which saves a round trip.
      const QList<qsizetype> next = deferred + pending;
      const qsizetype next_batch = deferred.isEmpty() ? batch : accepted.size();
      qsizetype ahead = 0;
      QByteArray out = data;
      if (extensions_.contains("PIPELINING") && !next.isEmpty()) {
        ahead = std::min(next_batch, next.size());
        QList<QByteArray> next_addresses;
        for (qsizetype i : next.first(ahead)) next_addresses << to[i];
        out += envelope_group(mail, next_addresses);
      }
      send(out);
      const SmtpReply done = read_reply();
      if (done.code != 250) {
        if (ahead == 0) {
          reset_transaction();
        } else if (const EnvelopeAnswers early = read_envelope_answers(ahead);
                   early.data && early.data->code == 354) {
          // The server waits for a message there: only closing ends that without one.
          close();
        } else {
          reset_transaction();
        }
        if (!delivered) refused(done);
        settle_rest(done.describe());
        break;
      }
      for (qsizetype i : accepted) settle(i, true, {});
      delivered = true;
      batch = next_batch;
      pending = next;
      sent_ahead = ahead > 0;
    }
  } catch (const SmtpError& e) {
    if (!delivered) throw;
    // Some have the message: the others are told apart, not the whole send taken for failed.
    settle_rest(QString::fromUtf8(e.what()));
  }
  if (!delivered) {
    QStringList refusals;
    for (const SendOutcome::Recipient& r : outcome.recipients) refusals << r.answer;
    fail(to.size() == 1 ? refusals.first().toStdString()
                        : "the SMTP server refused every recipient: " +
                              refusals.join(QStringLiteral("; ")).toStdString());
  }
  return outcome;
}

QByteArray SmtpSession::envelope_group(const QByteArray& mail,
                                       const QList<QByteArray>& recipients) {
  QByteArray group = mail + "\r\n";
  for (const QByteArray& address : recipients) group += "RCPT TO:<" + address + ">\r\n";
  return group + "DATA\r\n";
}

SmtpSession::EnvelopeAnswers SmtpSession::read_envelope_answers(qsizetype recipients) {
  EnvelopeAnswers answers;
  answers.mail = read_reply();
  for (qsizetype i = 0; i < recipients; ++i) answers.rcpt << read_reply();
  answers.data = read_reply();
  return answers;
}

SmtpSession::EnvelopeAnswers SmtpSession::send_envelope(const QByteArray& mail,
                                                        const QList<QByteArray>& recipients) {
  if (extensions_.contains("PIPELINING")) {
    // RFC 2920: the whole envelope and DATA in one write, their answers read in order.
    send(envelope_group(mail, recipients));
    return read_envelope_answers(recipients.size());
  }
  EnvelopeAnswers answers;
  answers.mail = command(mail);
  if (answers.mail.code != 250) return answers;
  bool any = false;
  for (const QByteArray& address : recipients) {
    answers.rcpt << command("RCPT TO:<" + address + ">");
    any = any || answers.rcpt.last().code == 250 || answers.rcpt.last().code == 251;
  }
  if (any) answers.data = command("DATA");
  return answers;
}

void SmtpSession::drop_transaction(const EnvelopeAnswers& answers) {
  // A server that let DATA through without a recipient waits for a message: an empty one
  // goes nowhere (RFC 2920 section 3.1).
  if (answers.data && answers.data->code == 354) {
    send(".\r\n");
    read_reply();
  }
  reset_transaction();
}

void SmtpSession::quit() {
  // The server's reply does not matter; that it comes does.
  command("QUIT");
  HostConnection::close_orderly(*socket_);  // TLS's close_notify, within a short bound
  close();
}

// If RSET fails too, command() has already closed the session. The caller can still report its own
// failure, as it holds the reply and close() accepts a missing socket.
void SmtpSession::reset_transaction() {
  // The failure that led here is what gets reported, whatever RSET gives.
  try {
    command("RSET");
  } catch (const SmtpError&) {
  }
}

// Adds the line end itself, so `line` must hold none, or the server would see two commands.
// Waiting for each reply before the next command keeps the two paired.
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
  // Each wait has the time limit; the whole reply has a larger one, so that a server trickling
  // a byte at a time cannot hold the session for ever.
  const QDeadlineTimer whole(settings_.reply_limit_ms);
  for (;;) {
    try {
      if (auto reply = reader_.next()) return std::move(*reply);
    } catch (const SmtpProtocolError& e) {
      fail(std::string("the SMTP server's reply cannot be read: ") + e.what());
    }
    if (!socket_) fail("the connection to the SMTP server is closed");
    if (socket_->bytesAvailable() == 0) {
      const bool whole_binds = whole.remainingTime() < settings_.timeout_ms;
      if (whole.hasExpired() || !socket_->waitForReadyRead(whole_binds ? int(whole.remainingTime())
                                                                       : settings_.timeout_ms)) {
        end_if_tls_failed();
        if (whole_binds &&
            (whole.hasExpired() || socket_->error() == QAbstractSocket::SocketTimeoutError))
          fail(QStringLiteral("the SMTP server's reply did not end within %1 seconds")
                   .arg(seconds(settings_.reply_limit_ms))
                   .toStdString());
        if (socket_->error() == QAbstractSocket::SocketTimeoutError)
          fail(QStringLiteral("the SMTP server did not answer within %1 seconds")
                   .arg(seconds(settings_.timeout_ms))
                   .toStdString());
        fail("the SMTP server closed the connection");
      }
    }
    end_if_tls_failed();  // also when the failure came with the last readable bytes
    reader_.feed(socket_->readAll());
  }
}
