// The IMAP session and the reader against a scripted server, for faults Dovecot won't make.
#include "MailboxReader.h"
#include "ScriptedImapServer.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>

namespace {

#define REQUIRE_TESTENV() \
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv"

const QStringList LOGIN = {
    "S: * OK ready",    "C: A0001 CAPABILITY",        "S: * CAPABILITY IMAP4rev1 AUTH=PLAIN",
    "S: A0001 OK done", "C: A0002 LOGIN u@x \"p w\"", "S: A0002 OK logged in",
};

ImapSettings settings() {
  ImapSettings s;
  s.extra_ca_certificates = QSslCertificate::fromPath(qEnvironmentVariable("TEST_CA_FILE"));
  s.connect_timeout_ms = 3000;
  s.idle_timeout_ms = 1000;
  return s;
}

Account account(quint16 port, const QString& host = QStringLiteral("localhost")) {
  Account a = DEFAULTS;
  a.email = "u@x";
  a.password = "p w";
  a.imap_server = host;
  a.imap_port = QString::number(port);
  return a;
}

QString failure_of(ScriptedImapServer& server, const QString& host = QStringLiteral("localhost")) {
  try {
    MailboxReader(settings()).fetch_emails(account(server.port(), host), 5);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

QByteArray fetch_answer(int n, const QByteArray& subject) {
  const QByteArray msg =
      "Subject: " + subject + "\r\nMessage-ID: <" + subject + ">\r\n\r\nbody\r\n";
  return "* " + QByteArray::number(n) + " FETCH (BODY[] {" + QByteArray::number(msg.size()) +
         "}\r\n" + msg + ")";
}

}  // namespace

TEST(ImapFakeServer, GreetingAndCapabilityMustBeRight) {
  REQUIRE_TESTENV();
  {
    ScriptedImapServer server({"S: * PREAUTH already in", "W"});
    EXPECT_TRUE(failure_of(server).startsWith("the server's greeting is not OK"))
        << failure_of(server).toStdString();
  }
  {
    ScriptedImapServer server(
        {"S: * OK ready", "C: A0001 CAPABILITY", "S: * CAPABILITY SMTP", "S: A0001 OK", "W"});
    EXPECT_EQ(failure_of(server), "the server does not speak IMAP4rev1");
  }
}

TEST(ImapFakeServer, NoToOneFetchLeavesOnlyThatMessageOut) {
  REQUIRE_TESTENV();
  QStringList script = LOGIN;
  script << "C: A0003 SELECT INBOX"
         << "S: A0003 OK [READ-WRITE] selected"
         << "C: A0004 SEARCH ALL"
         << "S: * SEARCH 1 2 3"
         << "S: A0004 OK"
         << "C: A0005 SEARCH UNSEEN"
         << "S: * SEARCH 2"
         << "S: A0005 OK"
         << "C: A0006 FETCH 3 (BODY.PEEK[])"
         << "C: A0007 FETCH 2 (BODY.PEEK[])"
         << "C: A0008 FETCH 1 (BODY.PEEK[])"
         << "S: " + QString::fromLatin1(fetch_answer(3, "three")) << "S: A0006 OK"
         << "S: A0007 NO [UNAVAILABLE] gone"
         << "S: " + QString::fromLatin1(fetch_answer(1, "one")) << "S: A0008 OK"
         << "C: A0009 LOGOUT"
         << "S: * BYE"
         << "S: A0009 OK";
  ScriptedImapServer server(script);
  const auto records = MailboxReader(settings()).fetch_emails(account(server.port()), 5);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].subject, "three");
  EXPECT_EQ(records[1].subject, "one");
  EXPECT_FALSE(records[0].is_unread);
  EXPECT_EQ(server.problems(), QStringList{});
}

TEST(ImapFakeServer, ReadOnlyInboxIsSkippedAndBadSearchFails) {
  REQUIRE_TESTENV();
  {
    QStringList script = LOGIN;
    script << "C: A0003 SELECT INBOX"
           << "S: A0003 OK [READ-ONLY] read only"
           << "C: A0004 LOGOUT"
           << "S: A0004 OK";
    ScriptedImapServer server(script);
    EXPECT_TRUE(MailboxReader(settings()).fetch_emails(account(server.port()), 5).empty());
    EXPECT_EQ(server.problems(), QStringList{});
  }
  {
    QStringList script = LOGIN;
    script << "C: A0003 SELECT INBOX"
           << "S: A0003 OK"
           << "C: A0004 SEARCH ALL"
           << "S: A0004 BAD no"
           << "W";
    ScriptedImapServer server(script);
    EXPECT_EQ(failure_of(server), "SEARCH failed: no");
  }
}

TEST(ImapFakeServer, BrokenAndSilentConnectionsFailTheCall) {
  REQUIRE_TESTENV();
  QStringList base = LOGIN;
  base << "C: A0003 SELECT INBOX"
       << "S: A0003 OK"
       << "C: A0004 SEARCH ALL"
       << "S: * SEARCH 1"
       << "S: A0004 OK"
       << "C: A0005 SEARCH UNSEEN"
       << "S: A0005 OK"
       << "C: A0006 FETCH 1 (BODY.PEEK[])";
  {
    QStringList script = base;
    script << "R: * 1 FETCH (BODY[] {500}\r\nonly part of it"
           << "X";
    ScriptedImapServer server(script);
    EXPECT_EQ(failure_of(server), "the connection to the IMAP server was lost");
  }
  {
    QStringList script = base;
    script << "W";
    ScriptedImapServer server(script);
    EXPECT_EQ(failure_of(server), "the IMAP server did not answer within 1 seconds");
  }
}

TEST(ImapFakeServer, CertificatesAreVerified) {
  REQUIRE_TESTENV();
  // A certificate for another host, signed by the trusted test CA, and one signed by nobody.
  QTemporaryDir dir;
  const QString tls = qEnvironmentVariable("TESTENV_DIR") + "/tls/";
  auto openssl = [&](const QStringList& args) { return QProcess::execute("openssl", args) == 0; };
  ASSERT_TRUE(openssl({"req", "-new", "-nodes", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-keyout", dir.filePath("other.key"), "-out",
                       dir.filePath("other.csr"), "-subj", "/CN=imap.other.test"}));
  QFile ext(dir.filePath("ext"));
  ext.open(QIODevice::WriteOnly);
  ext.write("subjectAltName=DNS:imap.other.test\n");
  ext.close();
  ASSERT_TRUE(openssl({"x509", "-req", "-in", dir.filePath("other.csr"), "-CA", tls + "ca.pem",
                       "-CAkey", tls + "ca.key", "-set_serial", "7", "-days", "1", "-extfile",
                       dir.filePath("ext"), "-out", dir.filePath("other.pem")}));
  ASSERT_TRUE(openssl({"req", "-x509", "-new", "-nodes", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-keyout", dir.filePath("self.key"), "-out",
                       dir.filePath("self.pem"), "-days", "1", "-subj", "/CN=localhost", "-addext",
                       "subjectAltName=DNS:localhost"}));
  {
    ScriptedImapServer server({"S: * OK ready", "W"}, dir.filePath("other.pem"),
                              dir.filePath("other.key"));
    const QString error = failure_of(server);
    EXPECT_TRUE(error.contains("host name did not match")) << error.toStdString();
  }
  {
    ScriptedImapServer server({"S: * OK ready", "W"}, dir.filePath("self.pem"),
                              dir.filePath("self.key"));
    const QString error = failure_of(server);
    EXPECT_TRUE(error.startsWith("cannot open a secure connection to localhost"))
        << error.toStdString();
    EXPECT_TRUE(error.contains("self signed") || error.contains("self-signed"))
        << error.toStdString();
  }
}

TEST(ImapFakeServer, SendsLiteralsWithAndWithoutAGoAhead) {
  REQUIRE_TESTENV();
  const QByteArray value = "<\xc3\xa9t\xc3\xa9@x>";  // non-ASCII: cannot be quoted
  {
    QStringList script = LOGIN;
    script << "C: A0003 SEARCH HEADER Message-ID {9}"
           << "S: + go ahead"
           << "C: " + QString::fromUtf8(value) << "S: * SEARCH 4"
           << "S: A0003 OK"
           << "W";
    ScriptedImapServer server(script);
    ImapSession session(settings());
    session.open(account(server.port()));
    const ImapResult r = session.run_with_literal("SEARCH HEADER Message-ID", value);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.search_numbers(), QList<QByteArray>{"4"});
    EXPECT_EQ(server.problems(), QStringList{});
  }
  {
    QStringList script = {
        "S: * OK ready", "C: A0001 CAPABILITY",        "S: * CAPABILITY IMAP4rev1 LITERAL+",
        "S: A0001 OK",   "C: A0002 LOGIN u@x \"p w\"", "S: A0002 OK"};
    script << "C: A0003 SEARCH HEADER Message-ID {9+}"
           << "C: " + QString::fromUtf8(value) << "S: A0003 NO nothing"
           << "W";
    ScriptedImapServer server(script);
    ImapSession session(settings());
    session.open(account(server.port()));
    EXPECT_EQ(session.run_with_literal("SEARCH HEADER Message-ID", value).status, "NO");
    EXPECT_EQ(server.problems(), QStringList{});
  }
}
