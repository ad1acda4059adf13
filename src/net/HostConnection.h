// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <memory>

class QAbstractSocket;
class QSslSocket;

// Opens a connection to a named host within one time limit that covers the name lookup and
// each of the host's addresses in turn, and with `tls` the handshake too. The server's
// certificate is verified against `host` whenever TLS starts, now or later (STARTTLS).
class HostConnection {
 public:
  // A socket that verifies the server's certificate against the system's trust store and
  // `extra_ca` (tests and the demo add their own authority).
  static std::unique_ptr<QSslSocket> verifying_socket(const QList<QSslCertificate>& extra_ca);
  // Empty on success; else why not, as the platform says it ("Connection refused"), or
  // "no answer within N seconds".
  static QString open(QSslSocket& socket, const QString& host, quint16 port, bool tls,
                      int timeout_ms);
  // Why the socket's TLS handshake failed: the first certificate error, else the socket's error.
  static QString handshake_failure(const QSslSocket& socket, int timeout_ms);
  // Whether the TLS handshake failed because the server answered in plain text, as a
  // plain-text port does (OpenSSL: "wrong version number").
  static bool answered_in_plain_text(const QSslSocket& socket);
  // What to tell the user then: `usual` names the usual ports ("IMAP over TLS is usually 993").
  static QString plain_text_port(const QString& host, quint16 port, const QString& usual);
  // Ends a session that is over as TLS wants it: waits up to `timeout_ms` for the server to
  // close (as it does after LOGOUT's or QUIT's answer), reading its close_notify; a server that
  // does not close gets the client's close_notify, and up to `timeout_ms` for it to go out.
  // Without that, servers see the end of the stream as an attack on the session (Courier logs
  // "Unexpected SSL connection shutdown").
  static void close_orderly(QSslSocket& socket, int timeout_ms = ORDERLY_CLOSE_MS);
  static constexpr int ORDERLY_CLOSE_MS = 1000;
  // TCP keep-alive on a connected socket: probes after `idle_s` seconds of quiet, then every
  // quarter of that, and the connection counts as dead after four unanswered. A connection a
  // router dropped without a word is found within about twice `idle_s`, at no cost to the
  // program: the kernel sends the probes.
  static void keep_alive(QAbstractSocket& socket, int idle_s);
};
