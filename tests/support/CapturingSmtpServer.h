// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A capturing SMTP server of its own (tests/servers/smtp_server.py, as scripts/testenv runs
// it), for the options the shared one does not have: PIPELINING and a recipient limit. It
// listens on 127.0.0.1 with the test environment's certificate and users, and keeps what it
// accepts in a directory of its own. Needs scripts/testenv and CORVANTIS_SMTP_SERVER (the
// script's path).
class CapturingSmtpServer {
 public:
  struct Options {
    bool pipelining = false;
    int recipient_limit = 0;  // 0: none
  };
  struct Captured {
    QByteArray message;
    QStringList recipients;
  };

  explicit CapturingSmtpServer(Options options) {
    const QString env = qEnvironmentVariable("TESTENV_DIR");
    QStringList args = {QStringLiteral(CORVANTIS_SMTP_SERVER),
                        "--cert",
                        env + "/tls/server-chain.pem",
                        "--key",
                        env + "/tls/server.key",
                        "--users",
                        qEnvironmentVariable("TEST_USERS"),
                        "--outdir",
                        out_.path()};
    if (options.pipelining) args << "--pipelining";
    if (options.recipient_limit > 0)
      args << "--recipient-limit" << QString::number(options.recipient_limit);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("/usr/bin/python3", args);
    // It says READY once both ports listen; a slow start under load is no failure.
    QByteArray line;
    while (!line.endsWith('\n') && process_.waitForReadyRead(60000)) line += process_.readLine();
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() == 3 && words[0] == "READY") {
      starttls_port_ = words[1].toUShort();
      implicit_tls_port_ = words[2].toUShort();
    }
  }
  ~CapturingSmtpServer() {
    process_.terminate();
    process_.waitForFinished(10000);
  }

  bool running() const { return starttls_port_ != 0; }
  quint16 starttls_port() const { return starttls_port_; }
  quint16 implicit_tls_port() const { return implicit_tls_port_; }

  // Every message accepted so far, in the order the server took them. The server writes a
  // message's files before it answers its DATA, so a sent message is here.
  QList<Captured> captured() const {
    QList<Captured> out;
    const QDir dir(out_.path());
    for (const QString& name : dir.entryList({"*.json"}, QDir::Files, QDir::Name)) {
      QFile meta(dir.filePath(name));
      if (!meta.open(QIODevice::ReadOnly)) continue;
      const QJsonObject envelope = QJsonDocument::fromJson(meta.readAll()).object();
      QFile eml(envelope["eml"].toString());
      Captured c;
      if (eml.open(QIODevice::ReadOnly)) c.message = eml.readAll();
      for (const QJsonValue& r : envelope["rcpt_tos"].toArray()) c.recipients << r.toString();
      out << c;
    }
    return out;
  }

 private:
  QTemporaryDir out_;
  QProcess process_;
  quint16 starttls_port_ = 0;
  quint16 implicit_tls_port_ = 0;
};
