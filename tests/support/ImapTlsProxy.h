// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayList>
#include <QThread>
#include <memory>
#include <mutex>
#include <vector>

class ImapTlsProxyWorker;

// An IMAP proxy on 127.0.0.1 (port 0) in front of a server of the test environment, on a thread
// of its own. It ends the client's TLS with the environment's own server certificate (so the
// client's verification passes as with the server itself), opens TLS to the server, and passes
// the bytes through untouched, noting the lines each side sent. So a test sees what goes over
// the wire (an IDLE under way, a LOGOUT), and can make the server go away and come back: cut()
// closes every connection and refuses new ones (accepted and closed at once) until
// let_through(), while the shared server itself runs on for the other tests.
class ImapTlsProxy {
 public:
  // What one connection carried, line by line (each line cut to its first 200 bytes).
  struct Connection {
    QByteArrayList from_client, from_server;
    bool open = true;
    // The client's last command is IDLE, and the server let it begin.
    bool idling() const;
    qsizetype idle_mark = -1;  // the server's lines before the client's latest IDLE
  };

  explicit ImapTlsProxy(quint16 server_port);
  ~ImapTlsProxy();
  ImapTlsProxy(const ImapTlsProxy&) = delete;
  ImapTlsProxy& operator=(const ImapTlsProxy&) = delete;

  quint16 port() const { return port_; }
  void cut();
  void let_through();

  // Every connection passed through so far, in the order they came.
  std::vector<Connection> connections() const;
  int refused() const;
  int open() const;
  int idling() const;

 private:
  friend class ImapTlsProxyWorker;
  QThread thread_;
  ImapTlsProxyWorker* worker_ = nullptr;
  quint16 port_ = 0;
  mutable std::mutex mutex_;  // guards what follows, which the worker writes
  std::vector<Connection> connections_;
  int refused_ = 0;
};
