// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <set>

// A TCP proxy on 127.0.0.1 that passes everything on at once and can play a server restart:
// cut() drops every connection and refuses new ones for a while, which is what a client sees
// of a server that stops and starts again. Runs on its own thread.
class CutProxy {
 public:
  explicit CutProxy(quint16 target_port) : target_port_(target_port) {
    anchor_.moveToThread(&thread_);
    thread_.start();
    on_thread([this] {
      server_ = std::make_unique<QTcpServer>();
      QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(),
                       [this] { accept(); });
      server_->listen(QHostAddress::LocalHost, 0);
      port_ = server_->serverPort();
    });
  }
  ~CutProxy() {
    on_thread([this] {
      drop_all();
      server_.reset();
    });
    thread_.quit();
    thread_.wait();
  }
  CutProxy(const CutProxy&) = delete;
  CutProxy& operator=(const CutProxy&) = delete;

  quint16 port() const { return port_; }
  // Client connections open now.
  int connections() const { return connections_; }
  // Connections accepted so far.
  int accepted() const { return accepted_; }

  // Drops every connection now and refuses connections for `refuse_ms`, then listens again on
  // the same port. Returns at once; relisten_failed() tells when the port was taken meanwhile.
  void cut(int refuse_ms) {
    on_thread([this, refuse_ms] {
      server_->close();
      drop_all();
      QTimer::singleShot(refuse_ms, server_.get(), [this] {
        if (!server_->listen(QHostAddress::LocalHost, port_)) relisten_failed_ = true;
      });
    });
  }
  bool relisten_failed() const { return relisten_failed_; }

 private:
  template <typename F>
  void on_thread(F&& f) {
    QMetaObject::invokeMethod(&anchor_, std::forward<F>(f), Qt::BlockingQueuedConnection);
  }

  void accept() {
    while (QTcpSocket* client = server_->nextPendingConnection()) {
      ++accepted_;
      ++connections_;
      clients_.insert(client);
      auto* upstream = new QTcpSocket(client);
      upstream->connectToHost(QHostAddress::LocalHost, target_port_);
      client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      // Writes made while the upstream still connects are buffered until it is connected.
      QObject::connect(client, &QTcpSocket::readyRead, upstream,
                       [client, upstream] { upstream->write(client->readAll()); });
      QObject::connect(upstream, &QTcpSocket::readyRead, client,
                       [client, upstream] { client->write(upstream->readAll()); });
      QObject::connect(upstream, &QTcpSocket::disconnected, client,
                       [client] { client->disconnectFromHost(); });
      QObject::connect(upstream, &QTcpSocket::errorOccurred, client,
                       [this, client] { drop(client); });
      QObject::connect(client, &QTcpSocket::disconnected, client, [this, client] { drop(client); });
    }
  }

  // Ends one connection, both sides, without a word.
  void drop(QTcpSocket* client) {
    if (!clients_.erase(client)) return;
    --connections_;
    for (QTcpSocket* upstream : client->findChildren<QTcpSocket*>()) upstream->abort();
    client->abort();
    client->deleteLater();
  }

  void drop_all() {
    const std::set<QTcpSocket*> all = clients_;
    for (QTcpSocket* client : all) drop(client);
  }

  quint16 target_port_;
  QThread thread_;
  QObject anchor_;
  std::unique_ptr<QTcpServer> server_;
  std::set<QTcpSocket*> clients_;  // the proxy's thread only
  std::atomic<quint16> port_ = 0;
  std::atomic<int> connections_ = 0;
  std::atomic<int> accepted_ = 0;
  std::atomic<bool> relisten_failed_ = false;
};
