#pragma once

#include <QByteArray>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// A fake IMAP server on 127.0.0.1 that plays a script for one connection, for the faults a
// real server does not produce. Script lines: "S: bytes" are sent (CR LF added), "C: line" is
// the exact line the client must send next (tags included), "X" closes the connection, "W"
// stops answering. It runs on a thread of its own, since the client under test blocks.
class ScriptedImapServer {
 public:
  // `certificate` and `key` default to the test environment's server certificate.
  explicit ScriptedImapServer(QStringList script, QString certificate = {}, QString key = {})
      : script_(std::move(script)) {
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
      server_ = std::make_unique<QSslServer>();
      server_->setSslConfiguration(config_);
      QObject::connect(server_.get(), &QSslServer::pendingConnectionAvailable, server_.get(),
                       [this] { accept(); });
      server_->listen(QHostAddress::LocalHost, 0);
      port_ = server_->serverPort();
      ready = true;
    });
    while (!ready) QThread::msleep(1);
  }

  ~ScriptedImapServer() {
    QMetaObject::invokeMethod(
        &anchor_,
        [this] {
          socket_.reset();
          server_.reset();
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  quint16 port() const { return port_; }
  // Lines the client sent that differ from the script, and where the script stopped.
  QStringList problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }
  bool finished() const { return step_ >= script_.size(); }

 private:
  void accept() {
    socket_.reset(static_cast<QSslSocket*>(server_->nextPendingConnection()));
    if (!socket_) return;
    // Each script line is a write of its own: without this, Nagle's algorithm holds most of
    // them until the client's delayed acknowledgement, some 200 ms a session.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(socket_.get(), &QSslSocket::readyRead, socket_.get(), [this] { on_data(); });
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
      } else if (line == "W") {
        return;  // stays silent
      } else if (line.startsWith("C: ")) {
        if (!try_expect(payload)) return;   // wait for more bytes
      } else if (line.startsWith("R: ")) {  // raw bytes, no CR LF added
        socket_->write(payload);
        socket_->flush();
      }
      ++step_;
    }
  }

  bool try_expect(const QByteArray& expected) {
    const qsizetype lf = received_.indexOf("\r\n");
    if (lf < 0) return false;
    const QByteArray got = received_.left(lf);
    received_.remove(0, lf + 2);
    if (got != expected) {
      std::lock_guard lock(mutex_);
      problems_ << QStringLiteral("expected \"%1\", got \"%2\"")
                       .arg(QString::fromUtf8(expected), QString::fromUtf8(got));
    }
    return true;
  }

  void on_data() {
    received_ += socket_->readAll();
    play();
  }

  QStringList script_;
  std::vector<QByteArray> payloads_;  // each line's bytes after its "S: ", "C: " or "R: "
  QSslConfiguration config_;
  QThread thread_;
  QObject anchor_;
  std::unique_ptr<QSslServer> server_;
  std::unique_ptr<QSslSocket> socket_;
  QByteArray received_;
  std::atomic<quint16> port_ = 0;
  std::atomic<qsizetype> step_ = 0;
  mutable std::mutex mutex_;
  QStringList problems_;
};
