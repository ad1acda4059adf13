// SPDX-License-Identifier: GPL-3.0-or-later
// The SMTP session and the reply sender against the capturing SMTP server of scripts/testenv
// and against its Postfix: STARTTLS and implicit TLS, each login method, the captured bytes of a
// reply, a reply delivered by Postfix into Cyrus and Courier and read back from there, every
// recipient past a server's limit.
#include "CapturingSmtpServer.h"
#include "MailServers.h"
#include "MailboxReader.h"
#include "MessageDecoding.h"
#include "ReplySender.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

namespace {

// Sends through a live server and reads back what it stored. failure() only logs in and out and
// gives the error text; captured() polls the output directory until a message with the test's
// marker turns up and returns it with its envelope. The markers are fresh UUIDs, so a test finds
// its own message among others. The account's port picks the kind of TLS: settings() names
// SMTPS_PORT as the implicit one, which leaves SMTP_PORT to STARTTLS.
#define REQUIRE_TESTENV() \
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv"

SmtpSettings settings(const char* implicit_tls_port = "SMTPS_PORT") {
  SmtpSettings s;
  s.extra_ca_certificates = QSslCertificate::fromPath(qEnvironmentVariable("TEST_CA_FILE"));
  s.timeout_ms = 30000;
  s.implicit_tls_port = quint16(qEnvironmentVariableIntValue(implicit_tls_port));
  return s;
}

// Takes the name of the environment variable that holds the port, not the port itself.
Account account(const char* port_variable, const QString& password = "bob-secret") {
  Account a = DEFAULTS;
  a.email = "bob";
  a.password = password;
  a.smtp_server = "localhost";
  a.smtp_port = qEnvironmentVariable(port_variable);
  return a;
}

// An empty `message` means that nothing was found in time; tests assert on that before they look
// at the contents.
struct Captured {
  QByteArray message;
  QJsonObject envelope;
};

// The message the server captured that holds `marker`; other tests share the directory.
Captured captured(const QByteArray& marker) {
  const QDir out(qEnvironmentVariable("SMTP_OUTDIR"));
  for (int waited = 0; waited < 30000; waited += 20) {
    for (const QString& name : out.entryList({"*.json"}, QDir::Files, QDir::Name)) {
      QFile meta(out.filePath(name));
      if (!meta.open(QIODevice::ReadOnly)) continue;
      const QJsonObject envelope = QJsonDocument::fromJson(meta.readAll()).object();
      QFile eml(envelope["eml"].toString());
      if (eml.open(QIODevice::ReadOnly)) {
        const QByteArray message = eml.readAll();
        if (message.contains(marker)) return {message, envelope};
      }
    }
    QThread::msleep(20);
  }
  return {};
}

QString failure(const Account& a, SmtpSettings s = settings()) {
  SmtpSession session(std::move(s));
  try {
    session.open(a);
    session.quit();
  } catch (const SmtpError& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

// The SMTP servers of scripts/testenv: the names of their port variables.
struct SmtpServer {
  const char* name;
  const char* starttls_port;
  const char* implicit_tls_port;
};
void PrintTo(const SmtpServer& server, std::ostream* os) { *os << server.name; }
const SmtpServer SMTP_SERVERS[] = {{"ours", "SMTP_PORT", "SMTPS_PORT"},
                                   {"Postfix", "POSTFIX_SUBMISSION_PORT", "POSTFIX_SMTPS_PORT"}};

struct SmtpOn : testing::TestWithParam<SmtpServer> {
  void SetUp() override {
    REQUIRE_TESTENV();
    for (const char* port : {GetParam().starttls_port, GetParam().implicit_tls_port})
      ASSERT_FALSE(qEnvironmentVariableIsEmpty(port)) << GetParam().name << " is not running";
  }
};

INSTANTIATE_TEST_SUITE_P(, SmtpOn, testing::ValuesIn(SMTP_SERVERS),
                         [](const testing::TestParamInfo<SmtpServer>& info) {
                           return std::string(info.param.name);
                         });

TEST_P(SmtpOn, LogsInWithEachMethodOverBothKindsOfTls) {
  for (const char* port : {GetParam().starttls_port, GetParam().implicit_tls_port})
    for (const QByteArray mechanism : {"CRAM-MD5", "PLAIN", "LOGIN"}) {
      SCOPED_TRACE(std::string(port) + " " + mechanism.toStdString());
      SmtpSettings s = settings(GetParam().implicit_tls_port);
      s.auth_mechanisms = {mechanism};
      EXPECT_EQ(failure(account(port), s), QString());
      // A password with spaces, which PLAIN and LOGIN carry whole.
      Account carol = account(port, "carol pass with spaces");
      carol.email = "carol";
      EXPECT_EQ(failure(carol, s), QString());
      const QString refused = failure(account(port, "wrong"), s);
      EXPECT_TRUE(refused.startsWith("535 ")) << refused;
      EXPECT_FALSE(refused.contains("wrong")) << refused;
    }
}

TEST(SmtpRealServer, TheCapturedReply) {
  REQUIRE_TESTENV();
  const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  const ReplyMessage reply{
      .from = "bob",
      .to = QString::fromUtf8("J\xc3\xb6rg <joerg@example.test>"),
      .subject = ReplyMessage::reply_subject(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                               "e")),
      .in_reply_to = "<orig@example.test>",
      .text = QString::fromUtf8("Danke " + marker + "\n.\n..two dots\n\xe2\x80\x94 Bob")};
  ReplySender(settings())
      .send(account("SMTP_PORT"), reply, {"carol@example.test", "Dan <dan@example.test>"});
  const Captured c = captured(marker.toBase64().left(8));  // the body is base64
  ASSERT_FALSE(c.message.isEmpty());
  EXPECT_EQ(c.envelope["mail_from"].toString(), "bob");
  EXPECT_EQ(c.envelope["rcpt_tos"].toArray(),
            QJsonArray({"joerg@example.test", "carol@example.test", "dan@example.test"}));
  EXPECT_TRUE(c.envelope["tls"].toBool());
  EXPECT_TRUE(c.envelope["mail_options"].toArray().first().toString().startsWith("SIZE="));

  // The server undoes the dot-doubling: what it keeps is the message as built.
  const qsizetype header_end = c.message.indexOf("\r\n\r\n");
  const QList<QByteArray> header = c.message.left(header_end).split('\n');
  ASSERT_EQ(header.size(), 9) << c.message.constData();
  EXPECT_TRUE(header[0].startsWith("Content-Type: multipart/mixed; boundary=\""));
  EXPECT_EQ(header[1], "MIME-Version: 1.0\r");
  EXPECT_EQ(header[2], "From: bob\r");
  EXPECT_EQ(header[3], "To: =?utf-8?b?SsO2cmc=?= <joerg@example.test>\r");
  EXPECT_EQ(header[4], "Subject: =?utf-8?b?UmU6IEdyw7zDn2U=?=\r");
  EXPECT_EQ(header[5], "In-Reply-To: <orig@example.test>\r");
  EXPECT_EQ(header[6], "References: <orig@example.test>\r");
  EXPECT_TRUE(header[7].startsWith("Date: ")) << header[7].constData();
  // The sender "bob" names no domain.
  EXPECT_TRUE(QRegularExpression("^Message-ID: <[0-9]+\\.[0-9a-f]{16}@localhost>$")
                  .match(QString::fromLatin1(header[8]))
                  .hasMatch())
      << header[8].constData();
  EXPECT_FALSE(c.message.contains("carol")) << "a blind copy shows in the message";
  EXPECT_FALSE(c.message.contains("dan@"));
  EXPECT_TRUE(c.message.contains("Content-Transfer-Encoding: base64\r\n"));
  // Base64 of the text in its canonical form, every line end CR LF.
  EXPECT_TRUE(c.message.contains(
      QString(reply.text).replace("\n", "\r\n").toUtf8().toBase64().left(76) + "\r\n"));
}

// A strict server refuses a line over 998 octets ("500 Line too long"): a long subject is
// folded and a long line of text goes quoted-printable, and both arrive whole.
TEST(SmtpRealServer, ALongSubjectAndALongLineAreAccepted) {
  REQUIRE_TESTENV();
  const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  // Each word carries the length reached so far (" word3", " word9"), so a piece lost or repeated
  // in folding changes the result.
  QString subject = "Re:";
  while (subject.size() < 1200) subject += " word" + QString::number(subject.size());
  subject.truncate(1200);
  // "=" is the escape character of quoted-printable, so each one has to be encoded and decoded
  // again.
  QString line;
  while (line.size() < 1500) line += "text = " + QString::number(line.size()) + " ";
  line.truncate(1500);
  const ReplyMessage reply{.from = "bob@example.test",
                           .to = "joerg@example.test",
                           .subject = subject,
                           .in_reply_to = "<orig@example.test>",
                           .text = "Thanks " + marker + "\n" + line + "\nBob"};
  ReplySender(settings()).send(account("SMTP_PORT"), reply, {});
  // Quoted-printable leaves hex digits and hyphens as they are, so here the plain marker can be
  // searched for.
  const Captured c = captured(marker);
  ASSERT_FALSE(c.message.isEmpty());
  // 999 and not 998, because the CR is still on each line after the split.
  for (const QByteArray& l : c.message.split('\n')) EXPECT_LE(l.size(), 999) << l.constData();
  const DecodedMessage d = decode_message(c.message, "bob@example.test", "1");
  EXPECT_EQ(d.subject.simplified(), subject) << "folding aside, the subject as sent";
  EXPECT_EQ(d.body, "Thanks " + marker + "\r\n" + line + "\r\nBob");
}

TEST(SmtpRealServer, LeadingDotsArriveAsWritten) {
  REQUIRE_TESTENV();
  const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  // Goes to send_mail directly, so that these exact bytes are sent. The line with a lone "." would
  // end the message early if its dot were not doubled.
  const QByteArray message = "Subject: " + marker + "\r\n\r\n.\r\n..\r\n.x\nbare LF\rbare CR\r\n";
  SmtpSession session(settings());
  session.open(account("SMTPS_PORT"));
  session.send_mail("bob", {"alice@example.test"}, message);
  session.quit();
  // Bare LF and bare CR both arrive as CRLF, and no line break is added, since the message already
  // ends with one.
  EXPECT_EQ(captured(marker).message,
            "Subject: " + marker + "\r\n\r\n.\r\n..\r\n.x\r\nbare LF\r\nbare CR\r\n");
}

// Through Postfix into Cyrus and Courier, then read back as a check reads it: To on one server,
// the blind copy on the other, both see the same message and neither shows the blind copy.
TEST(SmtpRealServer, AReplyThroughPostfixArrivesOnCyrusAndCourier) {
  REQUIRE_MAIL_SERVER(MailServer::Cyrus);
  REQUIRE_MAIL_SERVER(MailServer::Courier);
  const auto to_box = mailbox_on(MailServer::Cyrus), bcc_box = mailbox_on(MailServer::Courier);
  const QString to = to_box->account().email + "@cyrus.test";
  const QString bcc = bcc_box->account().email + "@courier.test";
  const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  const ReplyMessage reply{.from = "bob@example.test",
                           .to = "Ann <" + to + ">",
                           .subject = ReplyMessage::reply_subject("Plans"),
                           .in_reply_to = "<plans@example.test>",
                           .text = "Fine by me " + marker + "\nBob"};
  ReplySender(settings("POSTFIX_SMTPS_PORT"))
      .send(account("POSTFIX_SUBMISSION_PORT"), reply, {bcc});

  for (const TestMailbox* box : {to_box.get(), bcc_box.get()}) {
    SCOPED_TRACE(server_name(box->server()));
    // Postfix delivers after its answer to the message.
    ASSERT_TRUE(wait_until([&] { return box->count("INBOX") == 1; }, 30000));
    const auto records = MailboxReader(TestMailbox::settings()).fetch_emails(box->account(), 5);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].subject, "Re: Plans");
    EXPECT_EQ(records[0].from, "bob@example.test");
    EXPECT_EQ(records[0].body, "Fine by me " + marker + "\r\nBob");
    EXPECT_TRUE(records[0].is_unread);
  }
  ImapSession session(TestMailbox::settings());
  session.open(bcc_box->account());
  session.run("SELECT INBOX");
  const ImapResult header = session.run("FETCH 1 (BODY.PEEK[HEADER])");
  session.logout();
  ASSERT_FALSE(header.untagged.empty());
  const QByteArray fields = header.untagged[0].literals.at(0);
  EXPECT_TRUE(fields.contains("In-Reply-To: <plans@example.test>")) << fields.constData();
  // Postfix's own trace fields name the recipient; what the program wrote does not.
  const qsizetype written = fields.indexOf("\r\nContent-Type:");
  ASSERT_GT(written, 0) << fields.constData();
  EXPECT_FALSE(fields.mid(written).contains("courier.test")) << fields.constData();
}

// Past the server's recipient limit, recipients answered 452 get the message in a further
// transaction on the same connection: each arrives once; an unknown one is refused. With and
// without PIPELINING.
TEST(SmtpRealServer, EveryRecipientArrivesPastTheServersLimit) {
  REQUIRE_TESTENV();
  const struct {
    const char* name;
    CapturingSmtpServer::Options options;
    int recipients;
    QList<int> per_message;
  } cases[] = {
      {"pipelined, 1,101 recipients at Postfix's default limit", {true, 1000}, 1101, {1000, 101}},
      {"one command at a time, a limit of 3", {false, 3}, 8, {3, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingSmtpServer server(c.options);
    ASSERT_TRUE(server.running());
    QStringList recipients, arrived;
    for (int i = 0; i < c.recipients; ++i) recipients << QStringLiteral("r%1@example.test").arg(i);
    recipients.insert(2, "unknown@example.test");
    Account a = account("SMTP_PORT");
    a.smtp_port = QString::number(server.starttls_port());
    SmtpSession session(settings());
    session.open(a);
    EXPECT_EQ(session.extensions().contains("PIPELINING"), c.options.pipelining);
    const SendOutcome outcome = session.send_mail("bob", recipients, "Subject: many\r\n\r\nhi\r\n");
    session.quit();

    QStringList addresses, refused;
    for (const SendOutcome::Recipient& r : outcome.recipients) {
      addresses << QString::fromLatin1(r.address);
      if (!r.accepted) refused << addresses.last();
    }
    ASSERT_EQ(addresses, recipients);
    EXPECT_EQ(refused, QStringList{"unknown@example.test"});
    EXPECT_TRUE(outcome.recipients[2].answer.startsWith("550 5.1.1 "))
        << outcome.recipients[2].answer;
    QList<int> per_message;
    for (const CapturingSmtpServer::Captured& m : server.captured()) {
      per_message << int(m.recipients.size());
      arrived += m.recipients;
    }
    recipients.removeAt(2);
    EXPECT_EQ(arrived, recipients);
    EXPECT_EQ(per_message, c.per_message);
  }
}

}  // namespace

namespace {

// The messages of Postfix's catch-all Maildir for example.test that carry `marker`, by the
// recipient Postfix delivered each to.
QStringList delivered_with(const QByteArray& marker) {
  QStringList to;
  const QDir maildir(qEnvironmentVariable("POSTFIX_MAILDIR") + "/new");
  for (const QString& name : maildir.entryList(QDir::Files)) {
    QFile f(maildir.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray raw = f.readAll();
    if (!raw.contains(marker)) continue;
    // A Maildir file ends its lines in LF.
    const qsizetype at = raw.indexOf("Delivered-To: ");
    if (at >= 0)
      to << QString::fromLatin1(raw.mid(at + 14, raw.indexOf('\n', at) - at - 14)).trimmed();
  }
  to.sort();
  return to;
}

}  // namespace

// Postfix takes 1,000 recipients a message by default: a reply with 1,100 blind copies reaches
// every one of them, each once, and reports them all as accepted.
TEST(SmtpRealServer, AThousandAndAHundredBlindCopiesThroughPostfixAllArrive) {
  REQUIRE_MAIL_SERVER(MailServer::Cyrus);  // Postfix runs beside Cyrus and Courier
  const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  QStringList bcc, expected{"ann@example.test"};
  for (int i = 0; i < 1100; ++i)
    bcc << QStringLiteral("b%1@example.test").arg(i, 4, 10, QLatin1Char('0'));
  expected += bcc;
  expected.sort();
  const ReplyMessage reply{.from = "bob@example.test",
                           .to = "Ann <ann@example.test>",
                           .subject = ReplyMessage::reply_subject("Many"),
                           .in_reply_to = "<many@example.test>",
                           .text = "To all " + marker};
  const SendOutcome outcome = ReplySender(settings("POSTFIX_SMTPS_PORT"))
                                  .send(account("POSTFIX_SUBMISSION_PORT"), reply, bcc);
  EXPECT_EQ(outcome.recipients.size(), 1101);
  EXPECT_TRUE(outcome.all_accepted()) << outcome.refused().value(0).answer;
  // Postfix delivers after its answer to the message, one file a recipient.
  QStringList arrived;
  EXPECT_TRUE(wait_until([&] { return (arrived = delivered_with(marker)).size() >= 1101; }, 120000))
      << arrived.size() << " of 1101 arrived";
  EXPECT_EQ(arrived, expected);
}
