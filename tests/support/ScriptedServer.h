// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <poll.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A fake IMAP or SMTP server on 127.0.0.1 that plays a script for one connection, for the
// faults a real server does not produce. Script lines: "S: bytes" are sent (CR LF added),
// "R: bytes" are sent as they are, "C: line" is the exact line the client must send next (tags
// included), "T" starts TLS on the connection (STARTTLS), "P" pauses for 0.3 s, "X" closes the
// connection, "W" stops answering, "H" holds until release() is called, "D" drops what the
// client sent that the script has not read yet (as a login process that hands the connection
// on does), "G: n" sends records of n bytes of noise beneath TLS, which no TLS client can read.
// It runs on a thread of its own, since the client under test blocks.
class ScriptedServer {
 public:
  enum class Start { Tls, Plain };  // TLS from the first byte, or plain text until "T"

  // `certificate` and `key` default to the test environment's server certificate.
  explicit ScriptedServer(QStringList script, QString certificate = {}, QString key = {},
                          Start start = Start::Tls)
      : script_(std::move(script)), start_(start) {
    // Encoded here, so a long line costs the server thread only its sending.
    for (const QString& line : script_) payloads_.push_back(line.mid(3).toUtf8());
    const QString dir = qEnvironmentVariable("TESTENV_DIR") + "/tls/";
    if (certificate.isEmpty()) certificate = dir + "server-chain.pem";
    if (key.isEmpty()) key = dir + "server.key";
    config_ = QSslConfiguration::defaultConfiguration();
    config_.setLocalCertificateChain(QSslCertificate::fromPath(certificate));
    QFile key_file(key);
    key_file.open(QIODevice::ReadOnly);
    config_.setPrivateKey(QSslKey(key_file.readAll(), QSsl::Ec));
    config_.setPeerVerifyMode(QSslSocket::VerifyNone);

    anchor_.moveToThread(&thread_);
    thread_.start();
    std::atomic<bool> ready = false;
    QMetaObject::invokeMethod(&anchor_, [this, &ready] {
      server_ = std::make_unique<Listener>();
      server_->on_connection = [this](qintptr descriptor) { accept(descriptor); };
      server_->listen(QHostAddress::LocalHost, 0);
      port_ = server_->serverPort();
      ready = true;
    });
    while (!ready) QThread::msleep(1);
  }

  ~ScriptedServer() {
    QMetaObject::invokeMethod(
        &anchor_,
        [this] {
          // Closing must not call back into the script while the socket goes away.
          if (socket_) QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
          socket_.reset();
          old_sockets_.clear();
          server_.reset();
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  quint16 port() const { return port_; }
  // Plays `script` on the next connection, once the one before has been taken; before a client
  // connects again. Each later connection takes the next script given.
  void then(const QStringList& script) {
    std::lock_guard lock(mutex_);
    next_scripts_.push_back(script);
  }
  // Whether the script waits at an "H" for release().
  bool holding() const {
    std::lock_guard lock(mutex_);
    return step_ < script_.size() && script_[step_] == "H" && !released_;
  }
  // Connections the server has taken.
  int connections() const { return connections_; }
  // Lets the script go on past "H" (also when it gets there later).
  void release() {
    QMetaObject::invokeMethod(&anchor_, [this] {
      released_ = true;
      // Before TLS is up, the handshake's end starts the script.
      if (socket_ && (start_ == Start::Plain || socket_->isEncrypted())) play();
    });
  }
  // Lines the client sent that differ from the script, and where the script stopped.
  QStringList problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }
  // The whole script played; a final "W" counts as played once reached.
  bool finished() const {
    std::lock_guard lock(mutex_);
    return step_ >= script_.size() || (step_ == script_.size() - 1 && script_.last() == "W");
  }
  // What the client sent beyond the script, once it has closed the connection (waits up to
  // `ms` for that).
  QByteArray rest_after_close(int ms = 30000) const {
    for (int waited = 0; !closed_ && waited < ms; waited += 5) QThread::msleep(5);
    std::lock_guard lock(mutex_);
    return closed_ ? received_ : QByteArray("(the client did not close the connection)");
  }
  // Whether the client ended TLS with a close_notify before it closed the connection; waits up
  // to `ms` for the close.
  bool closed_with_close_notify(int ms = 30000) const {
    for (int waited = 0; !closed_ && waited < ms; waited += 5) QThread::msleep(5);
    return closed_ && close_notified_;
  }

 private:
  // Hands each connection over as a descriptor, so a TLS socket can take it and start TLS
  // whenever the script says.
  class Listener : public QTcpServer {
   public:
    std::function<void(qintptr)> on_connection;

   protected:
    void incomingConnection(qintptr descriptor) override { on_connection(descriptor); }
  };

  void accept(qintptr descriptor) {
    if (socket_) {  // one connection per script
      std::lock_guard lock(mutex_);
      if (next_scripts_.empty()) {
        ::close(int(descriptor));
        return;
      }
      // The client has given up the last connection: the next script plays on this one. What
      // the last one left unplayed, or the client sent beyond it, is a problem of its own.
      QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
      received_ += socket_->readAll();
      const qsizetype step = step_;
      if (step < script_.size() && !(step == script_.size() - 1 && script_.last() == "W"))
        problems_ << QStringLiteral("connection %1 ended at line %2 of its script: \"%3\"")
                         .arg(connections_)
                         .arg(step + 1)
                         .arg(script_[step]);
      if (!received_.isEmpty())
        problems_ << QStringLiteral("connection %1 got more than its script: \"%2\"")
                         .arg(connections_)
                         .arg(QString::fromUtf8(received_.left(200)));
      socket_->abort();
      old_sockets_.push_back(std::move(socket_));
      script_ = next_scripts_.front();
      next_scripts_.erase(next_scripts_.begin());
      payloads_.clear();
      for (const QString& line : script_) payloads_.push_back(line.mid(3).toUtf8());
      received_.clear();
      step_ = 0;
      closed_ = false;
      close_notified_ = false;
      released_ = false;
    }
    ++connections_;
    socket_ = std::make_unique<QSslSocket>();
    socket_->setSslConfiguration(config_);
    socket_->setSocketDescriptor(descriptor);
    // Each script line is a write of its own: without this, Nagle's algorithm holds most of
    // them until the client's delayed acknowledgement, some 200 ms a session.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(socket_.get(), &QSslSocket::readyRead, socket_.get(), [this] { on_data(); });
    QObject::connect(socket_.get(), &QSslSocket::encrypted, socket_.get(), [this] { play(); });
    QObject::connect(socket_.get(), &QSslSocket::errorOccurred, socket_.get(), [this] {
      // Qt tells a close_notify from a bare end of the stream only by the error's text.
      if (socket_->error() == QAbstractSocket::RemoteHostClosedError && !closed_ &&
          socket_->errorString() == QLatin1String("The TLS/SSL connection has been closed"))
        close_notified_ = true;
    });
    QObject::connect(socket_.get(), &QSslSocket::disconnected, socket_.get(), [this] {
      on_data();
      closed_ = true;
    });
    if (start_ == Start::Tls)
      socket_->startServerEncryption();
    else
      play();
  }

  void play() {
    while (step_ < script_.size()) {
      const QString& line = script_[step_];
      const QByteArray& payload = payloads_[std::size_t(step_)];
      if (line.startsWith("S: ")) {
        socket_->write(payload);
        socket_->write("\r\n");
        socket_->flush();
      } else if (line == "X") {
        socket_->flush();
        socket_->disconnectFromHost();
      } else if (line == "D") {
        std::lock_guard lock(mutex_);
        received_.clear();
      } else if (line == "W") {
        return;  // stays silent
      } else if (line == "H" && !released_) {
        return;  // release() goes on
      } else if (line == "P") {
        ++step_;
        QTimer::singleShot(300, socket_.get(), [this] { play(); });
        return;  // goes on after a pause
      } else if (line == "T") {
        ++step_;
        socket_->startServerEncryption();
        return;  // goes on once encrypted
      } else if (line.startsWith("C: ")) {
        if (!try_expect(payload)) return;   // wait for more bytes
      } else if (line.startsWith("R: ")) {  // raw bytes, no CR LF added
        socket_->write(payload);
        socket_->flush();
      } else if (line.startsWith("G: ")) {
        send_noise(payload.toInt());
      }
      ++step_;
    }
  }

  // TLS application data records of noise, straight onto the connection past the TLS layer;
  // the same bytes at every run.
  void send_noise(int size) {
    socket_->flush();
    QByteArray noise;
    quint32 state = 0x2545F491;
    while (noise.size() < size) {
      const int length = std::min(16384, size - int(noise.size()));
      noise += QByteArray("\x17\x03\x03") + char(length >> 8) + char(length & 0xFF);
      for (int i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        noise += char(state >> 24);
      }
    }
    for (qsizetype sent = 0; sent < noise.size();) {
      const int fd = int(socket_->socketDescriptor());
      const ssize_t n = ::write(fd, noise.constData() + sent, std::size_t(noise.size() - sent));
      if (n < 0 && errno == EAGAIN) {  // the socket is non-blocking: wait until it takes more
        pollfd writable = {.fd = fd, .events = POLLOUT, .revents = 0};
        ::poll(&writable, 1, 1000);
        continue;
      }
      if (n <= 0) return;  // the client has gone
      sent += n;
    }
  }

  bool try_expect(const QByteArray& expected) {
    std::lock_guard lock(mutex_);
    const qsizetype lf = received_.indexOf("\r\n");
    if (lf < 0) return false;
    const QByteArray got = received_.left(lf);
    received_.remove(0, lf + 2);
    if (got != expected) {
      problems_ << QStringLiteral("expected \"%1\", got \"%2\"")
                       .arg(QString::fromUtf8(expected), QString::fromUtf8(got));
    }
    return true;
  }

  void on_data() {
    {
      std::lock_guard lock(mutex_);
      received_ += socket_->readAll();
    }
    play();
  }

  QStringList script_;
  Start start_;
  std::vector<QByteArray> payloads_;  // each line's bytes after its "S: ", "C: " or "R: "
  QSslConfiguration config_;
  QThread thread_;
  QObject anchor_;
  std::unique_ptr<Listener> server_;
  std::unique_ptr<QSslSocket> socket_;
  std::vector<std::unique_ptr<QSslSocket>> old_sockets_;  // connections whose scripts ended
  QByteArray received_;
  std::atomic<quint16> port_ = 0;
  std::atomic<qsizetype> step_ = 0;
  std::atomic<bool> closed_ = false;
  std::atomic<bool> close_notified_ = false;
  std::atomic<bool> released_ = false;
  mutable std::mutex mutex_;
  QStringList problems_;
  std::vector<QStringList> next_scripts_;
  std::atomic<int> connections_ = 0;
};
