// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostConnection.h"

#include "HostLookup.h"

#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Dividing by 1000.0 keeps fractions: 1500 ms reads as "1.5 seconds", 15000 ms as "15 seconds".
QString no_answer(int timeout_ms) {
  return QStringLiteral("no answer within %1 seconds").arg(timeout_ms / 1000.0);
}

}  // namespace

std::unique_ptr<QSslSocket> HostConnection::verifying_socket(
    const QList<QSslCertificate>& extra_ca) {
  auto socket = std::make_unique<QSslSocket>();
  // sslConfiguration() gives a copy, so the extra authorities count only once it is set back, and
  // only for this socket.
  QSslConfiguration conf = socket->sslConfiguration();
  if (!extra_ca.isEmpty()) conf.addCaCertificates(extra_ca);
  socket->setSslConfiguration(conf);
  socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
  return socket;
}

QString HostConnection::handshake_failure(const QSslSocket& socket, int timeout_ms) {
  // A certificate error names the exact cause, so it goes before the socket's more general error
  // text.
  if (!socket.sslHandshakeErrors().isEmpty())
    return socket.sslHandshakeErrors().first().errorString();
  if (socket.error() == QAbstractSocket::SocketTimeoutError || socket.errorString().isEmpty())
    return no_answer(timeout_ms);
  return socket.errorString();
}

bool HostConnection::answered_in_plain_text(const QSslSocket& socket) {
  // Text where a TLS record should be: its first bytes make no TLS version. A certificate
  // error or an alert from a server that does speak TLS says something else.
  return socket.error() == QAbstractSocket::SslHandshakeFailedError &&
         socket.sslHandshakeErrors().isEmpty() &&
         socket.errorString().contains(QLatin1String("wrong version number"));
}

QString HostConnection::plain_text_port(const QString& host, quint16 port, const QString& usual) {
  // One arg() call: a host name holding "%2" must not take the port's place.
  return QStringLiteral("the server at %1:%2 did not answer in TLS (is %2 the right port? %3)")
      .arg(host, QString::number(port), usual);
}

QString HostConnection::open(QSslSocket& socket, const QString& host, quint16 port, bool tls,
                             int timeout_ms) {
  // Started before the lookup, so all steps share one limit: of 15000 ms, a lookup taking 4000
  // leaves 11000 for all the addresses.
  const QDeadlineTimer deadline(timeout_ms);
  QList<QHostAddress> addresses;
  try {
    addresses = HostLookup::resolve(host, timeout_ms);
  } catch (const HostLookupError& e) {
    return QString::fromStdString(e.what());
  }
  // The name, not the address, is what the certificate must match.
  socket.setPeerVerifyName(host);
  // Holds the error of the last address tried. An empty text means success, so the loop must run
  // at least once; resolve() ensures that by throwing rather than giving an empty list.
  QString failure;
  for (const QHostAddress& address : addresses) {
    const int left = int(deadline.remainingTime());
    if (left <= 0) return no_answer(timeout_ms);
    // Drops the previous address's attempt, as a socket must be unconnected before it connects
    // again.
    socket.abort();
    if (tls) {
      socket.connectToHostEncrypted(address.toString(), port, host);
      if (socket.waitForEncrypted(left)) return {};
      // A handshake that failed is an answer: another address would not change it.
      if (socket.state() == QAbstractSocket::ConnectedState ||
          !socket.sslHandshakeErrors().isEmpty())
        return handshake_failure(socket, timeout_ms);
    } else {
      socket.connectToHost(address, port);
      if (socket.waitForConnected(left)) return {};
    }
    failure = socket.error() == QAbstractSocket::SocketTimeoutError ? no_answer(timeout_ms)
                                                                    : socket.errorString();
  }
  // The failure text is already copied, so aborting here cannot change it.
  socket.abort();
  return failure;
}

void HostConnection::close_orderly(QSslSocket& socket, int timeout_ms) {
  // The server ends the session after the answer to LOGOUT or QUIT. Its close is read first:
  // closing with bytes unread (its close_notify) would reset the connection, which the server
  // takes for an attack on the session. A close_notify brings no data, and the server may
  // then wait for the client's close: it is watched for in short waits.
  bool server_closed = false;
  const QMetaObject::Connection watch = QObject::connect(
      &socket, &QAbstractSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) server_closed = true;
      });
  const QDeadlineTimer deadline(timeout_ms);
  while (!server_closed && socket.state() == QAbstractSocket::ConnectedState &&
         !deadline.hasExpired()) {
    if (socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 10))))
      socket.readAll();
  }
  QObject::disconnect(watch);
  // Then the client's end: close_notify (unless the server's came in), then the TCP close.
  if (socket.state() == QAbstractSocket::ConnectedState) {
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(timeout_ms);
  }
  socket.abort();
}

void HostConnection::keep_alive(QAbstractSocket& socket, int idle_s) {
  const int fd = int(socket.socketDescriptor());
  if (fd < 0 || idle_s <= 0) return;
  const int on = 1, interval = std::max(1, idle_s / 4), probes = 4;
  // Best effort: a socket that refuses is only watched less closely.
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}
