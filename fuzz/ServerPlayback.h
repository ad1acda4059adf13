// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSslSocket>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// A mail server that plays given bytes as its answers, in memory, to a session that runs over
// the connection it gives: the bytes are split after each line feed, and each time the session
// waits for the server with nothing left to read, the next line arrives; when none is left, the
// server ends the connection. So the dialogue goes on as far as the bytes go, whatever they
// say, each run reads the same bytes in the same steps, and nothing waits for time. What the
// session sends is taken and dropped. No network, no TLS.
class ServerPlayback {
 public:
  // Sees each piece of bytes the session sends, on the session's thread, as it sends it.
  using SentHook = std::function<void(QByteArrayView)>;

  explicit ServerPlayback(QByteArrayView answers, SentHook on_sent = {});

  // The session's end of a connection (for the settings' `connected_socket`), from any thread.
  // The first connection plays the answers; any later one ends at the session's first wait.
  std::unique_ptr<QSslSocket> connect();

 private:
  std::mutex mutex_;
  std::deque<QByteArray> lines_;  // given to the first connection
  SentHook on_sent_;
};
