// SPDX-License-Identifier: GPL-3.0-or-later
// One small check per test server of scripts/testenv, with the client libraries the program
// uses: TLS to Dovecot and to the SMTP server (after STARTTLS) verified against the test CA,
// a secret stored and read back through libsecret, and a desktop notification delivered.
#include <libsecret/secret.h>

#include "Wait.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// Checks each server by speaking its protocol directly: a QSslSocket for IMAP and SMTP,
// libsecret's C calls for the keyring, D-Bus for notifications. Ports, the CA file and the
// notification log are found through environment variables, and each test first skips itself when
// TESTENV_DIR is unset or empty. The socket tests block in read_line and read_reply, which turn a
// timeout into an empty or cut-off reply, so a silent server shows up as a failed expectation on
// the text.
QString env(const char* name) { return qEnvironmentVariable(name); }

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on.
#define REQUIRE_TESTENV() \
  if (env("TESTENV_DIR").isEmpty()) GTEST_SKIP() << "run under scripts/testenv"

// Adds the test CA to a copy of the default configuration. Other sockets keep the default one,
// which the failing handshake in the Dovecot test depends on.
QSslConfiguration with_test_ca() {
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.addCaCertificates(env("TEST_CA_FILE"), QSsl::Pem);
  return conf;
}

QByteArray read_line(QSslSocket& socket) {
  // A line already buffered is served without waiting, because waitForReadyRead reports only new
  // data and would sit out its timeout. The 20 seconds apply to each wait, not to the whole line.
  if (!socket.canReadLine() && !socket.waitForReadyRead(20000)) return {};
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(20000)) return {};
  return socket.readLine();
}

// Reads a multi-line SMTP reply ("250-..." lines until "250 ...").
QByteArray read_reply(QSslSocket& socket) {
  QByteArray reply;
  for (;;) {
    const QByteArray line = read_line(socket);
    reply += line;
    // The fourth byte decides: "250-SIZE" goes on, "250 OK" ends the reply. The length test guards
    // that index and also stops the loop on the empty line a timeout gives.
    if (line.size() < 4 || line[3] == ' ') return reply;
  }
}

}  // namespace

TEST(TestServers, DovecotSpeaksImapOverVerifiedTls) {
  REQUIRE_TESTENV();
  {
    QSslSocket socket;
    socket.setSslConfiguration(with_test_ca());
    socket.connectToHostEncrypted(QStringLiteral("localhost"), env("IMAPS_PORT").toUShort());
    ASSERT_TRUE(socket.waitForEncrypted(10000)) << socket.errorString().toStdString();
    EXPECT_TRUE(read_line(socket).startsWith("* OK"));
    socket.write("a1 LOGIN alice alice-secret\r\n");
    // The tagged answer must be the very next line; an untagged line ahead of it would be read
    // here instead and fail the check.
    EXPECT_TRUE(read_line(socket).startsWith("a1 OK"));
  }
  {
    SCOPED_TRACE("without the test CA the handshake fails");
    QSslSocket socket;
    socket.connectToHostEncrypted(QStringLiteral("localhost"), env("IMAPS_PORT").toUShort());
    EXPECT_FALSE(socket.waitForEncrypted(10000));
    // The error kind matters: a refused connection would also leave the socket unencrypted, but
    // would say nothing about verification.
    EXPECT_EQ(socket.error(), QAbstractSocket::SslHandshakeFailedError);
  }
}

TEST(TestServers, SmtpServerUpgradesWithStartTlsAndOffersAuth) {
  REQUIRE_TESTENV();
  QSslSocket socket;
  socket.setSslConfiguration(with_test_ca());
  // The connection goes to an IP address, which would otherwise be the name checked against the
  // certificate.
  socket.setPeerVerifyName(QStringLiteral("localhost"));
  socket.connectToHost(QStringLiteral("127.0.0.1"), env("SMTP_PORT").toUShort());
  ASSERT_TRUE(socket.waitForConnected(5000));
  EXPECT_TRUE(read_reply(socket).startsWith("220"));
  socket.write("EHLO client.test\r\n");
  const QByteArray before = read_reply(socket);
  EXPECT_TRUE(before.contains("STARTTLS"));
  EXPECT_FALSE(before.contains("AUTH"));
  socket.write("STARTTLS\r\n");
  // The plain-text 220 has to be read before the handshake starts, since what follows it on the
  // wire is TLS.
  EXPECT_TRUE(read_reply(socket).startsWith("220"));
  socket.startClientEncryption();
  ASSERT_TRUE(socket.waitForEncrypted(10000)) << socket.errorString().toStdString();
  // What the server listed before TLS no longer counts, so the client greets again and reads a new
  // list.
  socket.write("EHLO client.test\r\n");
  const QByteArray after = read_reply(socket);
  EXPECT_TRUE(after.contains("AUTH")) << after.toStdString();
  EXPECT_TRUE(after.contains("CRAM-MD5"));
  socket.write("QUIT\r\n");
}

TEST(TestServers, KeyringStoresAndReturnsASecret) {
  REQUIRE_TESTENV();
  static const SecretSchema schema = {"org.corvantis.TestServers",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* error = nullptr;
  const char* user = "smoke@example.test";
  // The attributes are name and value pairs closed by a null pointer; without that last argument
  // libsecret would read past the list.
  ASSERT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "smoke test",
                                         "päss wörd", nullptr, &error, "service", "Corvantis-smoke",
                                         "username", user, nullptr))
      << (error ? error->message : "");
  gchar* found = secret_password_lookup_sync(&schema, nullptr, &error, "service", "Corvantis-smoke",
                                             "username", user, nullptr);
  ASSERT_NE(found, nullptr) << (error ? error->message : "");
  EXPECT_STREQ(found, "päss wörd");
  secret_password_free(found);
  // No match gives null, just as a failed lookup does; only `error` tells the two apart.
  gchar* missing = secret_password_lookup_sync(&schema, nullptr, &error, "service",
                                               "Corvantis-smoke", "username", "nobody", nullptr);
  EXPECT_EQ(missing, nullptr);
  secret_password_clear_sync(&schema, nullptr, nullptr, "service", "Corvantis-smoke", "username",
                             user, nullptr);
}

TEST(TestServers, NotificationServiceRecordsANotification) {
  REQUIRE_TESTENV();
  if (env("CORVANTIS_TEST_NOTIFY") == QLatin1String("0")) GTEST_SKIP() << "no notification service";
  QDBusInterface notifications(QStringLiteral("org.freedesktop.Notifications"),
                               QStringLiteral("/org/freedesktop/Notifications"),
                               QStringLiteral("org.freedesktop.Notifications"),
                               QDBusConnection::sessionBus());
  ASSERT_TRUE(notifications.isValid()) << notifications.lastError().message().toStdString();
  // The argument types make up the D-Bus signature: 0u goes out as the unsigned id of a
  // notification to replace, where a plain 0 would be a signed integer.
  QDBusReply<uint> id = notifications.call(
      QStringLiteral("Notify"), QStringLiteral("Corvantis"), 0u, QString(),
      QStringLiteral("📬 New mail"), QStringLiteral("smoke"), QStringList(), QVariantMap(), 5000);
  ASSERT_TRUE(id.isValid()) << id.error().message().toStdString();

  QFile log(env("NOTIFY_LOG"));
  ASSERT_TRUE(wait_until([&] { return log.exists() && log.size() > 0; }));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The log holds one JSON object per line. Without trimmed() the final line break would leave an
  // empty last piece.
  const QJsonObject last =
      QJsonDocument::fromJson(log.readAll().trimmed().split('\n').last()).object();
  EXPECT_EQ(last.value("summary").toString(), QStringLiteral("📬 New mail"));
  EXPECT_EQ(last.value("app_name").toString(), QStringLiteral("Corvantis"));
  // The id ties the logged line to this call and not to another notification with the same text.
  EXPECT_EQ(last.value("id").toInt(), int(id.value()));
}
