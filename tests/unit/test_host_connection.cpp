// SPDX-License-Identifier: GPL-3.0-or-later
// Connections by name within one time limit: the lookup, the addresses in turn, the errors.
#include "HostConnection.h"
#include "HostLookup.h"

#include <gtest/gtest.h>
#include <QSslSocket>
#include <QTcpServer>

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

}  // namespace
