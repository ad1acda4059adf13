// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

class QSslSocket;

// A TLS record that cannot be read (noise in the stream, a forged or truncated record) is
// reported by the socket, which then goes on waiting for bytes that could never be read, until
// the caller's time limit says the server went silent. Watching the socket ends the connection
// at that report instead, so the wait ends at once and the caller can say what happened.
class TlsFailure {
 public:
  // From now on, for as long as `socket` lives: the returned text, empty at first, takes what
  // the TLS layer says when it fails, and the connection is aborted.
  static std::shared_ptr<const QString> watch(QSslSocket& socket);
};
