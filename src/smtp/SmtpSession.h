// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "SendOutcome.h"
#include "SmtpReplyReader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QSslSocket;

// A failure of an SMTP session: the server's reply code and text for a refusal, else what went
// wrong. Never holds the password.
class SmtpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits and trust for SMTP connections. The program uses the defaults (15 s for a send, 10 s
// for the connection test); tests and developer tools add their own certificate authority,
// shorten the limit and name their implicit-TLS port.
struct SmtpSettings {
  int timeout_ms = 15000;  // the connection attempt and every single wait on the network
  // One whole reply, however its lines trickle in: a server sending a byte now and then never
  // lets a single wait run out.
  int reply_limit_ms = 120000;
  QList<QSslCertificate> extra_ca_certificates;
  // Submission over implicit TLS (RFC 8314) listens here; every other port uses STARTTLS.
  quint16 implicit_tls_port = 465;
  // The name sent with EHLO; empty: this host's fully qualified domain name.
  QString client_name;
  // The login methods tried, in this order, among those the server offers. Tests narrow it to
  // try each against a real server.
  QList<QByteArray> auth_mechanisms = {"CRAM-MD5", "PLAIN", "LOGIN"};
  // When set, a session runs over the connection this gives, made and secured by the caller
  // (so without STARTTLS), instead of connecting to the account's server: the fuzz target plays
  // a server's bytes through one. The program leaves it empty.
  std::function<std::unique_ptr<QSslSocket>()> connected_socket;
};

// One SMTP session, used from one thread, blocking with time limits: connect, TLS (STARTTLS, or
// from the first byte on the implicit-TLS port) with the certificate and host name verified,
// EHLO, AUTH, the mail transaction, QUIT. After a failure the connection is closed without QUIT.
class SmtpSession {
 public:
  explicit SmtpSession(SmtpSettings settings = {});
  ~SmtpSession();

  // Connects, greets, secures the connection and logs in with the account's address and
  // password. Throws SmtpError.
  void open(const Account& account);
  // Sends the message to every recipient it can: MAIL FROM (with SIZE when the server takes
  // it), RCPT TO for each recipient, DATA, all in one go where the server offers PIPELINING.
  // Recipients answered 452 ("not in this transaction") get the message in a further
  // transaction on the same connection, until each is accepted or refused. Throws SmtpError
  // when nobody got the message; once someone has, later failures refuse the rest instead, and
  // the connection may then be closed.
  SendOutcome send_mail(const QString& sender, const QStringList& recipients,
                        const QByteArray& message);
  // QUIT, then closes the connection. Throws SmtpError when the server does not answer.
  void quit();
  // Closes the connection without a word.
  void close();
  bool is_open() const { return socket_ != nullptr; }

  // The address of an envelope entry ("Name <a@b>" gives "a@b"), checked: it goes on a command
  // line. Throws SmtpError for an empty address, a control character, a character beyond
  // ASCII or an angle bracket.
  static QByteArray envelope_address(const QString& entry);
  // The message as DATA: every line end CRLF (bare CR and LF included), leading dots doubled,
  // the closing ".".
  static QByteArray data_block(QByteArrayView message);
  // The extensions an EHLO reply lists, keyword upper-case, to their parameters (upper-case,
  // those of a keyword listed twice joined by a space).
  static QHash<QByteArray, QByteArray> extensions_of(const SmtpReply& ehlo);
  // The extensions of the last EHLO.
  const QHash<QByteArray, QByteArray>& extensions() const { return extensions_; }

 private:
  void connect_to(const QString& host, quint16 port, bool implicit_tls);
  void start_tls();
  void greet();
  void log_in(const Account& account);
  // The answers to one transaction's MAIL FROM, RCPT TOs and DATA. Without PIPELINING the
  // RCPTs are sent only after MAIL FROM was accepted and DATA only after a recipient was.
  struct EnvelopeAnswers {
    SmtpReply mail;
    QList<SmtpReply> rcpt;
    std::optional<SmtpReply> data;
  };
  EnvelopeAnswers send_envelope(const QByteArray& mail, const QList<QByteArray>& recipients);
  // MAIL FROM, the RCPT TOs and DATA as one piece, for a server with PIPELINING.
  static QByteArray envelope_group(const QByteArray& mail, const QList<QByteArray>& recipients);
  EnvelopeAnswers read_envelope_answers(qsizetype recipients);
  // Ends a transaction that sends no message, after its envelope's answers are all in.
  void drop_transaction(const EnvelopeAnswers& answers);
  SmtpReply command(const QByteArray& line);
  void send(const QByteArray& bytes);
  SmtpReply read_reply();
  // Closes and throws SmtpError when the TLS layer failed: it says why a wait ended.
  void end_if_tls_failed();
  void reset_transaction();
  [[noreturn]] void fail(const std::string& text);
  [[noreturn]] void refused(const SmtpReply& reply);
  QByteArray client_name() const;

  SmtpSettings settings_;
  std::unique_ptr<QSslSocket> socket_;
  std::shared_ptr<const QString> tls_failure_;  // what the TLS layer said when it failed
  SmtpReplyReader reader_;
  QString host_;
  QHash<QByteArray, QByteArray> extensions_;
};
