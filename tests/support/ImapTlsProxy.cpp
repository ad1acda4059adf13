// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImapTlsProxy.h"

#include <unistd.h>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <algorithm>
#include <map>
#include <stdexcept>

// True from the server's "+" answer to IDLE until the client's next line. After "a7 IDLE" the last
// line has two words; the "DONE" that ends it has one. Only server lines from idle_mark on count,
// so a "+" that answered an earlier command is not mistaken for this one. It takes no lock: on a
// shared entry the caller holds the proxy's mutex.
bool ImapTlsProxy::Connection::idling() const {
  if (!open || idle_mark < 0 || from_client.isEmpty()) return false;
  const QByteArrayList last = from_client.last().trimmed().split(' ');
  if (last.size() != 2 || last[1].compare("IDLE", Qt::CaseInsensitive) != 0) return false;
  for (qsizetype i = idle_mark; i < from_server.size(); ++i)
    if (from_server[i].startsWith('+')) return true;
  return false;
}

// Lives on the proxy's thread: the listening socket and every connection's two sockets.
class ImapTlsProxyWorker : public QTcpServer {
 public:
  // Runs on the thread that creates the proxy, before the move to the proxy's own, so a missing
  // key throws to the test. The proxy shows clients the test server's certificate and checks the
  // real server against the test CA.
  ImapTlsProxyWorker(ImapTlsProxy& owner, quint16 server_port)
      : owner_(owner), server_port_(server_port) {
    const QString tls = qEnvironmentVariable("TESTENV_DIR") + "/tls/";
    QFile key(tls + "server.key");
    if (!key.open(QIODevice::ReadOnly)) throw std::runtime_error("the test server key is missing");
    towards_client_ = QSslConfiguration::defaultConfiguration();
    towards_client_.setLocalCertificateChain(QSslCertificate::fromPath(tls + "server-chain.pem"));
    towards_client_.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    towards_client_.setPeerVerifyMode(QSslSocket::VerifyNone);
    towards_server_ = QSslConfiguration::defaultConfiguration();
    towards_server_.setCaCertificates(QSslCertificate::fromPath(tls + "ca.pem"));
    towards_server_.setPeerVerifyMode(QSslSocket::VerifyPeer);
  }

  void set_refusing(bool refusing) { refusing_ = refusing; }

  // Closes every connection at once, as a server that goes away does.
  void cut() {
    // links_ is emptied first and the handlers are disconnected before abort(), which emits
    // disconnected at once and would otherwise call end() in the middle of this loop.
    for (auto& [client, link] : std::exchange(links_, {})) {
      end_note(link.index);
      for (QSslSocket* side : {client, link.server}) {
        side->disconnect(this);
        side->abort();
        side->deleteLater();
      }
    }
  }

 protected:
  void incomingConnection(qintptr descriptor) override {
    // The TCP connection has already been accepted here, so the client sees it close before any
    // TLS rather than a refused connect. No socket object owns the descriptor yet, hence the plain
    // close.
    if (refusing_) {
      ::close(int(descriptor));
      const std::lock_guard lock(owner_.mutex_);
      ++owner_.refused_;
      return;
    }
    auto* client = new QSslSocket(this);
    auto* server = new QSslSocket(this);
    if (!client->setSocketDescriptor(descriptor)) {
      delete client;
      delete server;
      return;
    }
    Link& link = links_[client];
    link.server = server;
    {
      const std::lock_guard lock(owner_.mutex_);
      // An index, not a pointer: the vector may move its entries as it grows, but entries are only
      // appended, so the index stays valid after the connection ends.
      link.index = owner_.connections_.size();
      owner_.connections_.emplace_back();
    }
    client->setSslConfiguration(towards_client_);
    server->setSslConfiguration(towards_server_);
    connect(client, &QSslSocket::readyRead, this, [this, client] {
      Link& l = links_.at(client);
      const QByteArray data = client->readAll();
      // Noted before it is passed on, so the server's "+" cannot be recorded ahead of the IDLE it
      // answers. In the other direction, a reply the client has seen is already in the record.
      note(l.index, l.client_part, data, true);
      if (l.server->isEncrypted())
        l.server->write(data);
      else
        l.to_server += data;
    });
    connect(server, &QSslSocket::readyRead, this, [this, client, server] {
      Link& l = links_.at(client);
      const QByteArray data = server->readAll();
      note(l.index, l.server_part, data, false);
      if (client->isEncrypted())
        client->write(data);
      else
        l.to_client += data;
    });
    connect(client, &QSslSocket::encrypted, this,
            [this, client] { client->write(std::exchange(links_.at(client).to_client, {})); });
    connect(server, &QSslSocket::encrypted, this, [this, client, server] {
      server->write(std::exchange(links_.at(client).to_server, {}));
    });
    for (QSslSocket* side : {client, server}) {
      connect(side, &QSslSocket::disconnected, this, [this, client] { end(client); });
      connect(side, &QSslSocket::errorOccurred, this, [this, client, side] {
        // A connect that fails emits no disconnected, so it is caught here; an error that leaves
        // the socket connected does not end the link.
        if (side->state() == QAbstractSocket::UnconnectedState) end(client);
      });
    }
    // Both handshakes start at once and either may finish first; early data waits in to_client or
    // to_server until that side is encrypted.
    client->startServerEncryption();
    server->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server_port_,
                                   QStringLiteral("localhost"));
  }

 private:
  struct Link {
    QSslSocket* server = nullptr;
    size_t index = 0;
    QByteArray to_server, to_client;      // waiting for that side's TLS
    QByteArray client_part, server_part;  // an unfinished line of each side
  };

  // One side ended: what the other side sent still goes, then it is closed too.
  void end(QSslSocket* client) {
    const auto it = links_.find(client);
    // Both sockets report their end, so the second call finds no link and does nothing.
    if (it == links_.end()) return;
    Link link = std::move(it->second);
    links_.erase(it);
    end_note(link.index);
    for (QSslSocket* side : {client, link.server}) {
      side->disconnect(this);
      // Made after disconnect(this) and with the socket itself as context, so this connection
      // survives. disconnectFromHost() sends what is still buffered before it closes, and only
      // then is the socket deleted.
      connect(side, &QSslSocket::disconnected, side, &QObject::deleteLater);
      if (side->state() == QAbstractSocket::UnconnectedState)
        side->deleteLater();
      else
        side->disconnectFromHost();
    }
  }

  // Cuts the stream into lines, however the reads fall: "a1 NO" and then "OP\r\n" give one line,
  // "a1 NOOP". The rest without a line end stays in `part`, which only this thread touches; the
  // lock is for the shared record.
  void note(size_t index, QByteArray& part, const QByteArray& data, bool from_client) {
    part += data;
    const std::lock_guard lock(owner_.mutex_);
    ImapTlsProxy::Connection& c = owner_.connections_[index];
    for (qsizetype eol; (eol = part.indexOf('\n')) >= 0; part.remove(0, eol + 1)) {
      QByteArray line = part.first(eol).trimmed();
      line.truncate(200);
      if (!from_client) {
        c.from_server << line;
        continue;
      }
      c.from_client << line;
      const QByteArrayList words = line.split(' ');
      // With 5 server lines noted so far the mark is 5, the index the next server line will get.
      if (words.size() == 2 && words[1].compare("IDLE", Qt::CaseInsensitive) == 0)
        c.idle_mark = c.from_server.size();
    }
  }

  void end_note(size_t index) {
    const std::lock_guard lock(owner_.mutex_);
    owner_.connections_[index].open = false;
  }

  ImapTlsProxy& owner_;
  quint16 server_port_;
  QSslConfiguration towards_client_, towards_server_;
  bool refusing_ = false;
  // Used on the proxy's thread alone, so it needs no lock; what tests read from other threads is
  // in the owner, under its mutex.
  std::map<QSslSocket*, Link> links_;  // by the client's socket
};

ImapTlsProxy::ImapTlsProxy(quint16 server_port) {
  worker_ = new ImapTlsProxyWorker(*this, server_port);
  worker_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_.start();
  // The listening socket must be set up on the thread that serves it. The blocking call makes
  // port_ ready when the constructor goes on; port 0 lets the system pick a free one.
  QMetaObject::invokeMethod(
      worker_,
      [this] {
        if (worker_->listen(QHostAddress::LocalHost, 0)) port_ = worker_->serverPort();
      },
      Qt::BlockingQueuedConnection);
  // The destructor will not run after this throw, and destroying a QThread that still runs aborts
  // the program, so the thread is stopped first.
  if (port_ == 0) {
    thread_.quit();
    thread_.wait();
    throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
  }
}

ImapTlsProxy::~ImapTlsProxy() {
  // The sockets are closed on their own thread while its event loop still runs; quit() comes
  // after. A blocking call from the proxy's own thread would deadlock, so the proxy must be
  // destroyed from another.
  QMetaObject::invokeMethod(
      worker_,
      [this] {
        worker_->close();
        worker_->cut();
      },
      Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

// Refusing starts in the same call as the cut, so a client that reconnects at once is turned away.
// On return open() is 0.
void ImapTlsProxy::cut() {
  QMetaObject::invokeMethod(
      worker_,
      [this] {
        worker_->set_refusing(true);
        worker_->cut();
      },
      Qt::BlockingQueuedConnection);
}

// Affects new connections only; those that were cut stay closed, and the client has to connect
// again.
void ImapTlsProxy::let_through() {
  QMetaObject::invokeMethod(
      worker_, [this] { worker_->set_refusing(false); }, Qt::BlockingQueuedConnection);
}

// Returns a copy, which a test can go through without the lock while the proxy keeps recording.
std::vector<ImapTlsProxy::Connection> ImapTlsProxy::connections() const {
  const std::lock_guard lock(mutex_);
  return connections_;
}

int ImapTlsProxy::refused() const {
  const std::lock_guard lock(mutex_);
  return refused_;
}

int ImapTlsProxy::open() const {
  const std::lock_guard lock(mutex_);
  return int(std::count_if(connections_.begin(), connections_.end(),
                           [](const Connection& c) { return c.open; }));
}

int ImapTlsProxy::idling() const {
  const std::lock_guard lock(mutex_);
  return int(std::count_if(connections_.begin(), connections_.end(),
                           [](const Connection& c) { return c.idling(); }));
}
