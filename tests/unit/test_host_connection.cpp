// SPDX-License-Identifier: GPL-3.0-or-later
// Connections by name within one time limit: the lookup, the addresses in turn, the errors;
// TLS from the first byte to a server that answers in plain text, as on a plain-text port,
// for IMAP and for SMTP.
#include "HostConnection.h"
#include "HostLookup.h"
#include "MailboxReader.h"
#include "ScriptedServer.h"
#include "SmtpSession.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

TEST(HostLookup, LiteralsNamesAndNothing) {
  EXPECT_EQ(HostLookup::resolve("127.0.0.1", 1000), QList<QHostAddress>{QHostAddress::LocalHost});
  EXPECT_EQ(HostLookup::resolve("::1", 1000), QList<QHostAddress>{QHostAddress::LocalHostIPv6});
  const QList<QHostAddress> local = HostLookup::resolve("localhost", 5000);
  ASSERT_FALSE(local.isEmpty());
  for (const QHostAddress& a : local) EXPECT_TRUE(a.isLoopback()) << a.toString().toStdString();
  try {
    HostLookup::resolve(" ", 1000);
    ADD_FAILURE() << "resolved";
  } catch (const HostLookupError& e) {
    EXPECT_STREQ(e.what(), "no server name is given");
  }
}

// "localhost" may name ::1 before 127.0.0.1: a server on the latter alone is still reached.
TEST(HostConnection, TriesEachAddressAndSaysWhyNot) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  const quint16 port = server.serverPort();
  {
    QSslSocket socket;
    EXPECT_EQ(HostConnection::open(socket, "localhost", port, false, 5000), QString());
    EXPECT_EQ(socket.peerAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(socket.peerVerifyName(), "localhost");  // TLS later checks the name
  }
  server.close();
  QSslSocket socket;
  EXPECT_EQ(HostConnection::open(socket, "127.0.0.1", port, false, 5000), "Connection refused");
  EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
}

Account account(quint16 port) {
  Account a = DEFAULTS;
  a.email = "u@x";
  a.password = "p";
  a.imap_server = "localhost";
  a.imap_port = QString::number(port);
  a.smtp_server = "localhost";
  a.smtp_port = QString::number(port);
  return a;
}

QString imap_failure(quint16 port) {
  ImapSettings s;
  s.connect_timeout_ms = 10000;
  try {
    MailboxReader(s).fetch_emails(account(port), 5);
  } catch (const ImapError& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

QString smtp_failure(quint16 port) {
  SmtpSettings s;
  s.timeout_ms = 10000;
  s.implicit_tls_port = port;  // this port speaks TLS from the first byte
  try {
    SmtpSession(s).open(account(port));
  } catch (const SmtpError& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

TEST(HostConnection, APlainTextPortWhereTlsWasExpectedIsNamed) {
  const struct {
    const char* what;
    QString greeting;
    std::function<QString(quint16)> failure_of;
    QString usual;
  } cases[] = {
      {"IMAP", "S: * OK [CAPABILITY IMAP4rev1 STARTTLS] plain text here", imap_failure,
       "IMAP over TLS is usually 993"},
      {"SMTP", "S: 220 mx.test ESMTP", smtp_failure,
       "SMTP with TLS from the first byte is usually on 465, with STARTTLS on 587"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server({c.greeting, "W"}, {}, {}, ScriptedServer::Start::Plain);
    const QString port = QString::number(server.port());
    EXPECT_EQ(c.failure_of(server.port()), "the server at localhost:" + port +
                                               " did not answer in TLS (is " + port +
                                               " the right port? " + c.usual + ")");
  }
}

// The watch's sessions idle for long: the kernel probes them, and a dead one is found.
TEST(HostConnection, KeepAliveProbesAQuietConnection) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
  ASSERT_TRUE(socket.waitForConnected(30000));
  const int fd = int(socket.socketDescriptor());
  const auto option = [fd](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    ::getsockopt(fd, level, name, &value, &size);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 0);
  HostConnection::keep_alive(socket, 60);
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 15);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 4);
}

}  // namespace
