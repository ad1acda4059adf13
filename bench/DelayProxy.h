// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <utility>

// A TCP proxy on 127.0.0.1 that holds every chunk of data for `delay_ms` in each direction,
// to give a loopback server the round-trip time of a distant one. Runs on its own thread.
// It also counts round trips: a client's bytes that follow the server's bytes (or open the
// connection) start a new one.
class DelayProxy {
 public:
  DelayProxy(quint16 target_port, int delay_ms) : target_port_(target_port), delay_ms_(delay_ms) {
    anchor_.moveToThread(&thread_);
    thread_.start();
    std::atomic<bool> ready = false;
    QMetaObject::invokeMethod(&anchor_, [this, &ready] {
      server_ = std::make_unique<QTcpServer>();
      QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(),
                       [this] { accept(); });
      server_->listen(QHostAddress::LocalHost, 0);
      port_ = server_->serverPort();
      ready = true;
    });
    while (!ready) QThread::msleep(1);
  }
  ~DelayProxy() {
    QMetaObject::invokeMethod(
        &anchor_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  quint16 port() const { return port_; }
  // Round trips started on every connection so far.
  int round_trips() const { return round_trips_; }

 private:
  void accept() {
    while (QTcpSocket* client = server_->nextPendingConnection()) {
      auto* upstream = new QTcpSocket(client);
      upstream->connectToHost(QHostAddress::LocalHost, target_port_);
      // The proxy stands for the network: it must not hold small chunks back itself.
      client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      // Whether the server has spoken since the client last did; only the proxy's thread
      // touches it.
      auto server_spoke = std::make_shared<bool>(true);
      relay(client, upstream, server_spoke, true);
      relay(upstream, client, server_spoke, false);
      QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
  }
  void relay(QTcpSocket* from, QTcpSocket* to, std::shared_ptr<bool> server_spoke,
             bool from_client) {
    QObject::connect(from, &QTcpSocket::readyRead, to, [this, from, to, server_spoke, from_client] {
      const QByteArray data = from->readAll();
      if (data.isEmpty()) return;
      if (!from_client)
        *server_spoke = true;
      else if (std::exchange(*server_spoke, false))
        ++round_trips_;
      // Equal delays keep the chunks in order.
      QTimer::singleShot(delay_ms_, Qt::PreciseTimer, to, [to, data] {
        if (to->state() == QAbstractSocket::ConnectingState) to->waitForConnected(1000);
        to->write(data);
      });
    });
    // A close travels as the data does, after it: a server ending the session is seen to.
    QObject::connect(from, &QTcpSocket::disconnected, to, [this, to] {
      QTimer::singleShot(delay_ms_, Qt::PreciseTimer, to, [to] { to->disconnectFromHost(); });
    });
  }

  quint16 target_port_;
  int delay_ms_;
  QThread thread_;
  QObject anchor_;
  std::unique_ptr<QTcpServer> server_;
  std::atomic<quint16> port_ = 0;
  std::atomic<int> round_trips_ = 0;
};
