// SPDX-License-Identifier: GPL-3.0-or-later
#include "TlsFailure.h"

#include <QSslSocket>

// Hooks the socket's error signal so that the first TLS-layer error leaves its text for the caller
// and drops the connection, while other errors pass untouched.
std::shared_ptr<const QString> TlsFailure::watch(QSslSocket& socket) {
  // The lambda shares ownership, so the text stays valid whichever of socket and caller goes
  // first.
  auto failure = std::make_shared<QString>();
  QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket,
                   [&socket, failure](QAbstractSocket::SocketError error) {
                     if (error != QAbstractSocket::SslInternalError &&
                         error != QAbstractSocket::SslHandshakeFailedError &&
                         error != QAbstractSocket::SslInvalidUserDataError)
                       return;
                     if (failure->isEmpty()) *failure = socket.errorString();
                     socket.abort();
                   });
  return failure;
}
