// SPDX-License-Identifier: GPL-3.0-or-later
// The SMTP session against a scripted server playing exact bytes, for faults a real server
// won't make. The login is the CRAM-MD5 example of RFC 2195.
#include "ReplySender.h"
#include "ScriptedServer.h"
#include "SmtpSession.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <functional>

namespace {

// Plays SMTP conversations between SmtpSession and a ScriptedServer and checks both ends: what the
// client reports, and whether the server saw the lines its script expects. Scripts are string
// lists put together from shared pieces, with "C: " for what the client must send and "S: " for
// the replies. outcome() runs a set of steps on a fresh session and turns an SmtpError into text.
// The server has to exist before the account and the implicit TLS setting, since its port goes
// into them. Afterwards it is asked what it saw, as the client's result alone would not show a
// stray command.
#define REQUIRE_TESTENV() \
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv"

// The answer belongs to this challenge, the user "tim" and the password in account(). CRAM-MD5
// digests the challenge with the password as key, so a change to any of them means computing
// CRAM_ANSWER anew.
const QString CRAM_CHALLENGE = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
const QString CRAM_ANSWER = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw";
const QString PLAIN = "AHRpbQB0YW5zdGFhZnRhbnN0YWFm";  // "\0tim\0tanstaaftanstaaf"

// Greeting, EHLO, STARTTLS, EHLO again; the server then offers `auth`.
QStringList up_to_auth(const QString& auth = "AUTH LOGIN PLAIN CRAM-MD5") {
  // The client asks again after TLS because the first list no longer counts. AUTH is among the
  // extensions in the clear too, so a script whose `auth` lacks it shows whether the earlier offer
  // is wrongly kept. A hyphen after 250 means that more lines follow; `auth` comes last, with a
  // space, and ends the reply.
  return {"S: 220 mx.test ESMTP", "C: EHLO client.test", "S: 250-mx.test",
          "S: 250-STARTTLS",      "S: 250-AUTH PLAIN",   "S: 250 SIZE 1000",
          "C: STARTTLS",          "S: 220 go ahead",     "T",
          "C: EHLO client.test",  "S: 250-mx.test",      "S: 250-SIZE 1000",
          "S: 250 " + auth};
}

// The server lists LOGIN and PLAIN before CRAM-MD5, and the client must still pick CRAM-MD5, so
// each script built on this also holds the session to its own order of preference.
QStringList logged_in() {
  return up_to_auth() + QStringList{"C: AUTH CRAM-MD5", "S: 334 " + CRAM_CHALLENGE,
                                    "C: " + CRAM_ANSWER, "S: 235 2.7.0 Authentication successful"};
}

// The same with PIPELINING among the extensions after TLS.
QStringList logged_in_pipelining() {
  QStringList script = logged_in();
  // The new line goes before the last one of the reply, as a "250-" line after the "250 " line
  // would no longer belong to it. The text searched for has to equal the default of up_to_auth();
  // otherwise indexOf() gives -1, which is no place to insert at.
  script.insert(script.indexOf("S: 250 AUTH LOGIN PLAIN CRAM-MD5"), "S: 250-PIPELINING");
  return script;
}

SmtpSettings settings() {
  SmtpSettings s;
  // Certificates are verified in these tests as well, so the CA of the test environment is added
  // to what the session trusts.
  s.extra_ca_certificates = QSslCertificate::fromPath(qEnvironmentVariable("TEST_CA_FILE"));
  s.timeout_ms = 5000;
  // The name given in EHLO and HELO. It is fixed because the scripts compare the whole line, and a
  // machine's own name would differ from host to host.
  s.client_name = "client.test";
  return s;
}

// User and password are the ones that PLAIN, CRAM_ANSWER and the base64 lines of the LOGIN scripts
// are made from, so they change together or not at all. The host name matters too: the certificate
// is checked against "localhost".
Account account(quint16 port) {
  Account a = DEFAULTS;
  a.email = "tim";
  a.password = "tanstaaftanstaaf";
  a.smtp_server = "localhost";
  a.smtp_port = QString::number(port);
  return a;
}

// The text is 26 bytes as it stands, and the scripts expect SIZE=26: the count is taken before
// DATA doubles the leading dot and completes the line ends. The last line has no end of its own,
// so one must be added before the closing dot.
const QByteArray MESSAGE = "Subject: hi\r\n\r\n.hidden\nend";  // DATA turns it into 4 lines

using Steps = std::function<void(SmtpSession&, const Account&)>;

// quit() is reached only when open() and send_mail() both return, so a failed send must show no
// QUIT. The second recipient has a display name, of which RCPT TO may carry only the address.
const Steps SEND = [](SmtpSession& session, const Account& a) {
  session.open(a);
  session.send_mail(a.email, {"a@x.test", "Bo <b@x.test>"}, MESSAGE);
  session.quit();
};

// Runs `steps` against the server; gives the failure's text, or "" on success.
QString outcome(ScriptedServer& server, SmtpSettings s = settings(), const Steps& steps = SEND) {
  // The session lives inside this call and is destroyed before the caller asks the server what it
  // saw. Only SmtpError becomes text; another exception leaves the function and fails the test.
  SmtpSession session(std::move(s));
  try {
    steps(session, account(server.port()));
  } catch (const SmtpError& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

// MESSAGE as it goes over the wire: the empty line parts header and body, ".hidden" gets a second
// dot so that it is not taken for the end, and the lone dot ends the message.
const QStringList DATA_LINES = {"C: Subject: hi", "C: ", "C: ..hidden", "C: end", "C: ."};

// One whole send over STARTTLS. The first recipient is refused in a reply of two lines, the second
// gets 251, which counts as accepted just like 250, so the session goes on to DATA.
TEST(SmtpFakeServer, SendsAMessageByteForByte) {
  // A macro and not a function, because GTEST_SKIP() returns from the function it stands in: from
  // inside a helper, the test itself would run on.
  REQUIRE_TESTENV();
  QStringList script = logged_in();
  script << "C: MAIL FROM:<tim> SIZE=" + QString::number(MESSAGE.size()) << "S: 250 2.1.0 Ok"
         << "C: RCPT TO:<a@x.test>"
         << "S: 550-5.1.1 no such"
         << "S: 550 5.1.1 user"
         << "C: RCPT TO:<b@x.test>"
         << "S: 251 2.1.5 will forward"
         << "C: DATA"
         << "S: 354 End data with <CR><LF>.<CR><LF>" << DATA_LINES << "S: 250 2.0.0 Ok: queued"
         << "C: QUIT"
         << "S: 221 2.0.0 Bye";
  ScriptedServer server(script, {}, {}, ScriptedServer::Start::Plain);
  EXPECT_EQ(outcome(server), QString());  // one accepted recipient is enough
  EXPECT_EQ(server.rest_after_close(), QByteArray());
  EXPECT_EQ(server.problems(), QStringList{});
  EXPECT_TRUE(server.finished());
}

// Three logins that must succeed. LOGIN sends the user name along with the command, so the one
// challenge is answered with the password, and the spelling "AUTH=LOGIN" is understood too. A 503
// to AUTH is taken as being logged in already, not as a refusal.
TEST(SmtpFakeServer, ImplicitTlsAndTheOtherMechanisms) {
  REQUIRE_TESTENV();
  const Steps login_only = [](SmtpSession& session, const Account& a) {
    session.open(a);
    session.quit();
  };
  struct Case {
    const char* name;
    QStringList auth;
  };
  const std::vector<Case> cases = {
      {"PLAIN with its response", {"S: 250 AUTH PLAIN", "C: AUTH PLAIN " + PLAIN, "S: 235 ok"}},
      {"LOGIN with the user name",
       {"S: 250 AUTH=LOGIN", "C: AUTH LOGIN dGlt", "S: 334 UGFzc3dvcmQ6",
        "C: dGFuc3RhYWZ0YW5zdGFhZg==", "S: 235 ok"}},
      {"503: already logged in",
       {"S: 250 AUTH PLAIN", "C: AUTH PLAIN " + PLAIN, "S: 503 5.5.1 already"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TLS from the first byte: no STARTTLS, one EHLO.
    QStringList script = {"S: 220 mx.test", "C: EHLO client.test", "S: 250-mx.test"};
    script << c.auth << "C: QUIT"
           << "S: 221 bye";
    ScriptedServer server(script);
    SmtpSettings s = settings();
    // The port is known only once the server exists. A session whose account names this port
    // starts TLS at once instead of waiting for a greeting in clear text.
    s.implicit_tls_port = server.port();
    EXPECT_EQ(outcome(server, s, login_only), QString());
    EXPECT_EQ(server.rest_after_close(), QByteArray());
    EXPECT_EQ(server.problems(), QStringList{});
    EXPECT_TRUE(server.finished());
  }
}

// Each failure must reach the caller as its exact text and close the connection. A refused sender,
// message or full set of recipients is followed by RSET, while a refused DATA is not. The one
// script with a QUIT in it fails while waiting for the answer to that QUIT, after the message was
// accepted.
TEST(SmtpFakeServer, FailuresCloseWithoutQuit) {
  REQUIRE_TESTENV();
  struct Case {
    const char* name;
    QStringList script;
    QString error;
    // Limit on a single wait for the server, in milliseconds; the error text gives it in seconds,
    // so 1000 is reported as "within 1 seconds".
    int timeout_ms = 5000;
    bool played_out = true;  // false: the session gives up before the script's end
    // Limit on one whole reply, however steadily its bytes come. The trickled reply has six pauses
    // of 0.3 s, 1.8 s in all, so a limit of 1000 ends it midway although no single wait comes near
    // 5000.
    int reply_limit_ms = 120000;
  };
  // Command and reply are separate entries, so mail.first(1) gives the command alone, and a case
  // can put a refusal or the other pipelined commands behind it.
  const QStringList mail = {"C: MAIL FROM:<tim> SIZE=" + QString::number(MESSAGE.size()),
                            "S: 250 ok"};
  const QStringList rcpt = {"C: RCPT TO:<a@x.test>", "S: 250 ok", "C: RCPT TO:<b@x.test>",
                            "S: 250 ok"};
  const QStringList reset = {"C: RSET", "S: 250 reset"};
  // The lines of a reply are joined into one text: "550-5.1.1 no" and "550 such user" become "550
  // 5.1.1 no such user". Refusals of several recipients are parted by "; ". When each login method
  // is refused in turn, the last refusal is the one reported, here the 535 5.7.8 given to LOGIN.
  const std::vector<Case> cases = {
      {"greeting refused", {"S: 554 5.3.2 no service here"}, "554 5.3.2 no service here"},
      {"silent after the greeting",
       {"S: 220 mx.test", "C: EHLO client.test", "W"},
       "the SMTP server did not answer within 1 seconds",
       1000},
      // Each byte comes well within the limit of a wait, the whole reply not within its own.
      {"a reply trickled past the limit",
       {"S: 220 mx.test", "C: EHLO client.test", "R: 2", "P", "R: 5", "P", "R: 0", "P", "R:  ", "P",
        "R: o", "P", "R: k", "P", "R: \r\n", "W"},
       "the SMTP server's reply did not end within 1 seconds",
       5000,
       false,
       1000},
      {"no STARTTLS offered",
       {"S: 220 mx.test", "C: EHLO client.test", "S: 250-mx.test", "S: 250 AUTH PLAIN"},
       "the SMTP server does not offer STARTTLS, so the connection cannot be secured"},
      {"STARTTLS refused",
       {"S: 220 mx.test", "C: EHLO client.test", "S: 250-mx.test", "S: 250 STARTTLS", "C: STARTTLS",
        "S: 454 4.7.0 TLS not available"},
       "454 4.7.0 TLS not available"},
      {"data sent ahead of TLS",
       {"S: 220 mx.test", "C: EHLO client.test", "S: 250-mx.test", "S: 250 STARTTLS", "C: STARTTLS",
        "R: 220 go ahead\r\n250-mx.test\r\n250 AUTH PLAIN\r\n"},
       "the SMTP server sent data after agreeing to STARTTLS"},
      {"HELO when EHLO is refused",
       {"S: 220 mx.test", "C: EHLO client.test", "S: 502 5.5.2 what", "C: HELO client.test",
        "S: 250 mx.test"},
       "the SMTP server does not offer STARTTLS, so the connection cannot be secured"},
      {"HELO refused",
       {"S: 220 mx.test", "C: EHLO client.test", "S: 500 no", "C: HELO client.test",
        "S: 501 5.5.4 go away"},
       "501 5.5.4 go away"},
      {"AUTH offered only before TLS", up_to_auth("SIZE 5"),
       "the SMTP server does not offer a login (AUTH)"},
      {"no mechanism known", up_to_auth("AUTH GSSAPI XOAUTH2"),
       "the SMTP server offers no login method this program knows (CRAM-MD5, PLAIN, LOGIN)"},
      {"every mechanism refused, tried in order",
       up_to_auth() + QStringList{"C: AUTH CRAM-MD5", "S: 334 " + CRAM_CHALLENGE,
                                  "C: " + CRAM_ANSWER, "S: 535 first", "C: AUTH PLAIN " + PLAIN,
                                  "S: 535 second", "C: AUTH LOGIN dGlt", "S: 334 UGFzc3dvcmQ6",
                                  "C: dGFuc3RhYWZ0YW5zdGFhZg==",
                                  "S: 535 5.7.8 Authentication credentials invalid"},
       "535 5.7.8 Authentication credentials invalid"},
      {"a challenge after the whole login",
       up_to_auth("AUTH PLAIN") + QStringList{"C: AUTH PLAIN " + PLAIN, "S: 334 "},
       "the SMTP server asked for more than the login holds"},
      {"CRAM-MD5 challenge not base64",
       up_to_auth("AUTH CRAM-MD5") + QStringList{"C: AUTH CRAM-MD5", "S: 334 !!"},
       "the SMTP server's CRAM-MD5 challenge is not base64"},
      {"sender refused",
       logged_in() + mail.first(1) + QStringList{"S: 553 5.7.1 not yours"} + reset,
       "553 5.7.1 not yours"},
      {"every recipient refused",
       logged_in() + mail +
           QStringList{"C: RCPT TO:<a@x.test>", "S: 550-5.1.1 no", "S: 550 such user",
                       "C: RCPT TO:<b@x.test>", "S: 450 4.2.0 greylisted"} +
           reset,
       "the SMTP server refused every recipient: 550 5.1.1 no such user; 450 4.2.0 greylisted"},
      // The connection closes at once: that ends the transaction, no RSET needed.
      {"DATA refused", logged_in() + mail + rcpt + QStringList{"C: DATA", "S: 554 5.5.1 no"},
       "554 5.5.1 no"},
      // Pipelined, every answer is read before the reset.
      {"sender refused, pipelined",
       logged_in_pipelining() + mail.first(1) +
           QStringList{"C: RCPT TO:<a@x.test>", "C: RCPT TO:<b@x.test>", "C: DATA",
                       "S: 553 5.7.1 not yours", "S: 503 5.5.1 need MAIL", "S: 503 5.5.1 need MAIL",
                       "S: 503 5.5.1 need RCPT"} +
           reset,
       "553 5.7.1 not yours"},
      {"every recipient refused, pipelined",
       logged_in_pipelining() + mail.first(1) +
           QStringList{"C: RCPT TO:<a@x.test>", "C: RCPT TO:<b@x.test>", "C: DATA", "S: 250 ok",
                       "S: 550 5.1.1 no a", "S: 550 5.1.1 no b",
                       "S: 554 5.5.1 no valid recipients"} +
           reset,
       "the SMTP server refused every recipient: 550 5.1.1 no a; 550 5.1.1 no b"},
      {"DATA refused, pipelined",
       logged_in_pipelining() + mail.first(1) +
           QStringList{"C: RCPT TO:<a@x.test>", "C: RCPT TO:<b@x.test>", "C: DATA", "S: 250 ok",
                       "S: 250 ok", "S: 250 ok", "S: 451 4.3.0 try later"},
       "451 4.3.0 try later"},
      {"message refused",
       logged_in() + mail + rcpt + QStringList{"C: DATA", "S: 354 go"} + DATA_LINES +
           QStringList{"S: 552 5.3.4 too big"} + reset,
       "552 5.3.4 too big"},
      {"no answer to QUIT after the message was accepted",
       logged_in() + mail + rcpt + QStringList{"C: DATA", "S: 354 go"} + DATA_LINES +
           QStringList{"S: 250 queued", "C: QUIT", "X"},
       "the SMTP server closed the connection"},
      {"a broken reply",
       {"S: 220 mx.test", "C: EHLO client.test", "S: 25O oops"},
       "the SMTP server's reply cannot be read: a reply line does not start with a three-digit "
       "code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script, {}, {}, ScriptedServer::Start::Plain);
    SmtpSettings s = settings();
    s.timeout_ms = c.timeout_ms;
    s.reply_limit_ms = c.reply_limit_ms;
    EXPECT_EQ(outcome(server, s), c.error);
    // Nothing after the failure: no QUIT, no further command.
    EXPECT_EQ(server.rest_after_close(), QByteArray());
    EXPECT_EQ(server.problems(), QStringList{});
    // Compared with played_out and not just expected to be true: had the trickled script run to
    // its end, the session would have sat through the whole reply instead of giving up at its
    // limit.
    EXPECT_EQ(server.finished(), c.played_out);
  }
}

// One fault for each way into TLS: after STARTTLS a certificate that does not fit the host
// "localhost", and with TLS from the first byte a self-signed one. The way in also decides how the
// error begins, so the two blocks expect different openings.
TEST(SmtpFakeServer, CertificatesAreVerified) {
  REQUIRE_TESTENV();
  TestCertificates certificates;
  // An ASSERT, as neither server below can be set up without these certificates.
  ASSERT_TRUE(certificates.make("smtp.other.test"));
  const QStringList starttls = {"S: 220 mx.test",
                                "C: EHLO client.test",
                                "S: 250-mx.test",
                                "S: 250 STARTTLS",
                                "C: STARTTLS",
                                "S: 220 go ahead",
                                "T",
                                "W"};
  {
    ScriptedServer server(starttls, certificates.other_pem(), certificates.other_key(),
                          ScriptedServer::Start::Plain);
    const QString error = outcome(server);
    EXPECT_TRUE(error.startsWith("the TLS handshake with the SMTP server failed: ")) << error;
    EXPECT_TRUE(error.contains("host name did not match")) << error;
  }
  {
    ScriptedServer server({"S: 220 mx.test", "W"}, certificates.self_pem(),
                          certificates.self_key());
    SmtpSettings s = settings();
    s.implicit_tls_port = server.port();
    const QString error = outcome(server, s);
    EXPECT_TRUE(error.startsWith("cannot open a secure connection to localhost")) << error;
    // The TLS library's wording differs between its releases, so both spellings pass.
    EXPECT_TRUE(error.contains("self signed") || error.contains("self-signed")) << error;
  }
}

// The server takes one connection: when `session` never connected, the probe's is the first.
void expect_never_connected(ScriptedServer& server) {
  // There is no waitForConnected() here: the wait for the greeting covers the connecting as well.
  // Had the session used up the server's one connection, no greeting would come and the wait would
  // end after 3 s.
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(probe.waitForReadyRead(3000));
  EXPECT_EQ(probe.readAll(), "220 mx.test\r\n");
}

// Unusable input has to fail at the earliest point. A bad port or a bad recipient is found before
// connecting; a login that cannot be carried is found after the second EHLO, with the connection
// already open but no AUTH sent.
TEST(SmtpFakeServer, BadInputIsRefusedBeforeItIsSent) {
  REQUIRE_TESTENV();
  {
    ScriptedServer server({"S: 220 mx.test", "W"}, {}, {}, ScriptedServer::Start::Plain);
    Account a = account(server.port());
    // This replaces the server's real port. The leading space has to survive into the error, which
    // quotes the text as it was entered.
    a.smtp_port = " 25x";
    SmtpSession session(settings());
    try {
      session.open(a);
      ADD_FAILURE() << "opened";
    } catch (const SmtpError& e) {
      EXPECT_STREQ(e.what(), "the SMTP port \" 25x\" is not a number from 0 to 65535");
    }
    expect_never_connected(server);
  }
  // The login refuses what it cannot carry, before AUTH is sent.
  const std::vector<std::tuple<QString, QString, QString>> logins = {
      {"tim", QString::fromUtf8("p\xc3\xa4ss"),
       "the password holds a character beyond ASCII, which the SMTP login cannot carry"},
      {QString::fromUtf8("t\xc3\xafm"), "tanstaaftanstaaf",
       "the account's address holds a character beyond ASCII, which the SMTP login cannot carry"},
      {"tim", QString::fromLatin1("a\0b", 3),
       "the password holds a NUL character, which the SMTP login cannot carry"},
  };
  for (const auto& [user, password, error] : logins) {
    // The script offers all three mechanisms and ends right before AUTH, so the refusal cannot
    // come from a missing offer, and a finished script with nothing after it means that no part of
    // the login went out.
    ScriptedServer server(up_to_auth(), {}, {}, ScriptedServer::Start::Plain);
    Account a = account(server.port());
    a.email = user;
    a.password = password;
    SmtpSession session(settings());
    try {
      session.open(a);
      ADD_FAILURE() << "opened";
    } catch (const SmtpError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), error);
    }
    // Unlike in outcome(), the session is still in scope here, so the connection's end has to come
    // from the failed open() and not from the destructor.
    EXPECT_EQ(server.rest_after_close(), QByteArray());
    EXPECT_TRUE(server.finished());
  }
  // A reply whose blind copy holds a line break is refused before any connection.
  {
    ScriptedServer server({"S: 220 mx.test", "W"}, {}, {}, ScriptedServer::Start::Plain);
    const ReplyMessage reply{.from = "tim", .to = "a@x.test", .subject = "Re: x", .text = "t"};
    try {
      // On the wire the line break would end the RCPT TO line early and make "DATA" a command of
      // its own. The To address is in order, so the blind copy alone must stop the whole reply.
      ReplySender(settings()).send(account(server.port()), reply, {"b@x.test\r\nDATA"});
      ADD_FAILURE() << "sent";
    } catch (const SmtpError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains("control character")) << e.what();
    }
    expect_never_connected(server);
  }
}

// SIZE goes with MAIL FROM only when the server lists it, after TLS.
TEST(SmtpFakeServer, SizeOnlyWhenOffered) {
  REQUIRE_TESTENV();
  // The reply to EHLO lists AUTH and nothing else, so MAIL FROM has to come without the SIZE=26
  // that the same message gets in the other scripts.
  QStringList script = {"S: 220 mx.test",
                        "C: EHLO client.test",
                        "S: 250-mx.test",
                        "S: 250 AUTH PLAIN",
                        "C: AUTH PLAIN " + PLAIN,
                        "S: 235 ok",
                        "C: MAIL FROM:<tim>",
                        "S: 250 ok",
                        "C: RCPT TO:<a@x.test>",
                        "S: 250 ok",
                        "C: RCPT TO:<b@x.test>",
                        "S: 250 ok",
                        "C: DATA",
                        "S: 354 go"};
  script << DATA_LINES << "S: 250 queued"
         << "C: QUIT"
         << "S: 221 bye";
  ScriptedServer server(script);
  SmtpSettings s = settings();
  s.implicit_tls_port = server.port();
  EXPECT_EQ(outcome(server, s), QString());
  EXPECT_EQ(server.rest_after_close(), QByteArray());
  EXPECT_EQ(server.problems(), QStringList{});
  EXPECT_TRUE(server.finished());
}

// The limit is on each wait, not on a reply: an EHLO reply of four lines, each after a pause
// shorter than the limit, all of them together longer.
TEST(SmtpFakeServer, EachWaitHasTheTimeLimitNotTheWholeReply) {
  REQUIRE_TESTENV();
  // Four pauses of 0.3 s each, put before each line of the first EHLO reply.
  const QStringList pause = {"P", "P", "P", "P"};  // 1.2 s
  QStringList script = {"S: 220 mx.test", "C: EHLO client.test"};
  script << pause << "S: 250-mx.test" << pause << "S: 250-SIZE 1000" << pause << "S: 250-STARTTLS"
         << pause << "S: 250 AUTH PLAIN"
         << "C: STARTTLS"
         << "S: 220 go ahead"
         << "T"
         << "C: EHLO client.test"
         << "S: 250-mx.test"
         << "S: 250 AUTH PLAIN"
         << "C: AUTH PLAIN " + PLAIN << "S: 235 ok"
         << "C: QUIT"
         << "S: 221 bye";
  ScriptedServer server(script, {}, {}, ScriptedServer::Start::Plain);
  SmtpSettings s = settings();
  // More than the 1.2 s before one line, less than the 4 x 1.2 = 4.8 s of the whole reply: a
  // session that set this limit on the reply would give up before its last line.
  s.timeout_ms = 3000;
  EXPECT_EQ(outcome(server, s,
                    [](SmtpSession& session, const Account& a) {
                      session.open(a);
                      session.quit();
                    }),
            QString());
  EXPECT_EQ(server.rest_after_close(), QByteArray());  // also waits for the script's end
  EXPECT_EQ(server.problems(), QStringList{});
  EXPECT_TRUE(server.finished());
}

// Every recipient ends accepted or refused with the server's answer, through as many
// transactions as 452 answers ask for; the envelope goes in one write where PIPELINING is
// offered (the scripts answer only once all of it has come).
TEST(SmtpFakeServer, EveryRecipientIsAccountedFor) {
  REQUIRE_TESTENV();
  using Recipient = std::tuple<QByteArray, bool, QString>;
  struct Case {
    const char* name;
    QStringList recipients;
    QStringList script;
    std::vector<Recipient> outcome;
  };
  const QString mail = "C: MAIL FROM:<tim> SIZE=" + QString::number(MESSAGE.size());
  const QString a = "C: RCPT TO:<a@x.test>", b = "C: RCPT TO:<b@x.test>",
                c = "C: RCPT TO:<c@x.test>";
  const QStringList message = DATA_LINES + QStringList{"S: 250 queued"};
  const QStringList quit = {"C: QUIT", "S: 221 bye"};
  const QStringList reset = {"C: RSET", "S: 250 reset"};
  // This says that the transaction is full, not that the address is bad, so the recipient is held
  // over for another transaction as long as this one took somebody.
  const QString full = "S: 452 4.5.3 Error: too many recipients";
  // Without PIPELINING: a accepted, b not in this transaction.
  const QStringList a_then_b =
      logged_in() +
      QStringList{mail, "S: 250 ok", a, "S: 250 ok", b, full, "C: DATA", "S: 354 go"} + message;
  // Once a message has been accepted, a later failure is no longer thrown: it becomes the answer
  // of the recipients still waiting, and those already served stay accepted. A 452 in a
  // transaction that took nobody is final, as offering the same recipient again could go on for
  // ever.
  const std::vector<Case> cases = {
      {"pipelined, the whole envelope at once",
       {"a@x.test", "Bo <b@x.test>"},
       logged_in_pipelining() +
           QStringList{mail, a, b, "C: DATA", "S: 250 ok", "S: 250 ok", "S: 250 ok", "S: 354 go"} +
           message + quit,
       {{"a@x.test", true, ""}, {"b@x.test", true, ""}}},
      // The server took one: the next transactions offer it one at a time, no RSET between,
      // each envelope sent with the message before it.
      {"pipelined, 452 waits for the next transaction",
       {"a@x.test", "b@x.test", "c@x.test"},
       logged_in_pipelining() +
           QStringList{mail, a, b, c, "C: DATA", "S: 250 ok", "S: 250 ok", full, full,
                       "S: 354 go"} +
           DATA_LINES +
           QStringList{mail, b, "C: DATA", "S: 250 queued", "S: 250 ok", "S: 250 ok", "S: 354 go"} +
           DATA_LINES +
           QStringList{mail, c, "C: DATA", "S: 250 queued", "S: 250 ok", "S: 250 ok", "S: 354 go"} +
           message + quit,
       {{"a@x.test", true, ""}, {"b@x.test", true, ""}, {"c@x.test", true, ""}}},
      // The envelope sent ahead was answered 354: only closing ends it without a message.
      {"pipelined, a later message refused with the next envelope out",
       {"a@x.test", "b@x.test", "c@x.test"},
       logged_in_pipelining() +
           QStringList{mail, a, b, c, "C: DATA", "S: 250 ok", "S: 250 ok", full, full,
                       "S: 354 go"} +
           DATA_LINES +
           QStringList{mail, b, "C: DATA", "S: 250 queued", "S: 250 ok", "S: 250 ok", "S: 354 go"} +
           DATA_LINES +
           QStringList{mail, c, "C: DATA", "S: 552 5.3.4 too big", "S: 250 ok", "S: 250 ok",
                       "S: 354 go"},
       {{"a@x.test", true, ""},
        {"b@x.test", false, "552 5.3.4 too big"},
        {"c@x.test", false, "552 5.3.4 too big"}}},
      // Older servers say 552 for the same (RFC 5321 section 4.5.3.1.10).
      {"552 too many recipients waits for the next transaction",
       {"a@x.test", "b@x.test"},
       logged_in() +
           QStringList{mail, "S: 250 ok", a, "S: 250 ok", b, "S: 552 5.5.3 Too many recipients",
                       "C: DATA", "S: 354 go"} +
           message + QStringList{mail, "S: 250 ok", b, "S: 250 ok", "C: DATA", "S: 354 go"} +
           message + quit,
       {{"a@x.test", true, ""}, {"b@x.test", true, ""}}},
      {"452, then refused for good",
       {"a@x.test", "b@x.test"},
       a_then_b + QStringList{mail, "S: 250 ok", b, "S: 550 5.1.1 no such user"} + reset + quit,
       {{"a@x.test", true, ""}, {"b@x.test", false, "550 5.1.1 no such user"}}},
      {"452 again, with nobody taken",
       {"a@x.test", "b@x.test"},
       a_then_b + QStringList{mail, "S: 250 ok", b, full} + reset + quit,
       {{"a@x.test", true, ""}, {"b@x.test", false, "452 4.5.3 Error: too many recipients"}}},
      {"a later DATA refused",
       {"a@x.test", "b@x.test"},
       a_then_b + QStringList{mail, "S: 250 ok", b, "S: 250 ok", "C: DATA", "S: 554 5.3.4 enough"} +
           quit,
       {{"a@x.test", true, ""}, {"b@x.test", false, "554 5.3.4 enough"}}},
      {"a later message refused",
       {"a@x.test", "b@x.test"},
       a_then_b + QStringList{mail, "S: 250 ok", b, "S: 250 ok", "C: DATA", "S: 354 go"} +
           DATA_LINES + QStringList{"S: 552 5.3.4 too big"} + reset + quit,
       {{"a@x.test", true, ""}, {"b@x.test", false, "552 5.3.4 too big"}}},
      {"a later sender refused",
       {"a@x.test", "b@x.test"},
       a_then_b + QStringList{mail, "S: 451 4.3.0 try later"} + reset + quit,
       {{"a@x.test", true, ""}, {"b@x.test", false, "451 4.3.0 try later"}}},
      // No QUIT on a closed connection.
      {"the connection lost in a later transaction",
       {"a@x.test", "b@x.test"},
       a_then_b + QStringList{mail, "S: 250 ok", b, "X"},
       {{"a@x.test", true, ""}, {"b@x.test", false, "the SMTP server closed the connection"}}},
      {"the To address refused, a blind copy taken",
       {"a@x.test", "b@x.test"},
       logged_in() +
           QStringList{mail, "S: 250 ok", a, "S: 550 5.1.1 <a@x.test>: User unknown", b,
                       "S: 250 ok", "C: DATA", "S: 354 go"} +
           message + quit,
       {{"a@x.test", false, "550 5.1.1 <a@x.test>: User unknown"}, {"b@x.test", true, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script, {}, {}, ScriptedServer::Start::Plain);
    // Filled in by the lambda below. Should send_mail() throw, it stays empty and the comparison
    // of recipients fails along with that of the error.
    SendOutcome got;
    const QString error =
        outcome(server, settings(), [&](SmtpSession& session, const Account& acc) {
          session.open(acc);
          got = session.send_mail(acc.email, c.recipients, MESSAGE);
          // send_mail() can return with the session closed, after a lost connection or after
          // closing to abandon an envelope already answered with 354. There is then nobody to send
          // QUIT to.
          if (session.is_open()) session.quit();
        });
    // Empty even where recipients were refused: in these cases somebody got the message, so the
    // refusals are in the result and not in an exception.
    EXPECT_EQ(error, QString());
    std::vector<Recipient> recipients;
    for (const SendOutcome::Recipient& r : got.recipients)
      recipients.emplace_back(r.address, r.accepted, r.answer);
    // The order is compared too, so a recipient held over to a later transaction must keep its
    // place in the list.
    EXPECT_EQ(recipients, c.outcome);
    EXPECT_EQ(server.rest_after_close(), QByteArray());
    EXPECT_EQ(server.problems(), QStringList{});
    EXPECT_TRUE(server.finished());
  }
}

}  // namespace

// After QUIT's answer, a server that does not close the connection itself gets the client's
// close_notify before the TCP close, on a STARTTLS port and with TLS from the first byte.
TEST(SmtpFakeServer, QuitEndsTlsWithACloseNotify) {
  REQUIRE_TESTENV();
  const Steps login_only = [](SmtpSession& session, const Account& a) {
    session.open(a);
    session.quit();
  };
  // The script does not end with the answer to QUIT, so the server is still there and the client
  // has to be the one that ends the TLS stream.
  const QStringList auth = {"C: AUTH PLAIN " + PLAIN, "S: 235 ok", "C: QUIT", "S: 221 bye", "W"};
  for (const bool implicit_tls : {false, true}) {
    SCOPED_TRACE(implicit_tls ? "implicit TLS" : "STARTTLS");
    // up_to_auth() has a greeting in clear text and the STARTTLS step, neither of which exists
    // when TLS starts with the first byte, so that way in needs its own opening with a single
    // EHLO.
    const QStringList script = implicit_tls ? QStringList{"S: 220 mx.test", "C: EHLO client.test",
                                                          "S: 250-mx.test", "S: 250 AUTH PLAIN"}
                                            : up_to_auth("AUTH PLAIN");
    ScriptedServer server(script + auth, {}, {},
                          implicit_tls ? ScriptedServer::Start::Tls : ScriptedServer::Start::Plain);
    SmtpSettings s = settings();
    // Not set for the STARTTLS round, where the session would otherwise begin a handshake with a
    // server that first speaks clear text.
    if (implicit_tls) s.implicit_tls_port = server.port();
    EXPECT_EQ(outcome(server, s, login_only), QString());
    EXPECT_EQ(server.problems(), QStringList{});
    EXPECT_TRUE(server.closed_with_close_notify());
  }
}

// Records of noise inside the TLS stream are a TLS failure, reported as one as soon as they
// come, not as a server that went silent: after STARTTLS, and from the first byte on the
// implicit-TLS port.
TEST(SmtpFakeServer, NoiseInTheTlsStreamFailsAtOnce) {
  REQUIRE_TESTENV();
  // The noise comes where a reply is due: the CRAM-MD5 challenge in the first case, the answer to
  // EHLO in the second. TLS is already up both times, so the expected error speaks of the
  // connection and not of the handshake.
  const struct {
    const char* what;
    QStringList script;
    ScriptedServer::Start start;
  } cases[] = {
      {"STARTTLS",
       up_to_auth() << "C: AUTH CRAM-MD5"
                    << "G: 65536"
                    << "W",
       ScriptedServer::Start::Plain},
      {"implicit TLS",
       {"S: 220 mx.test ESMTP", "C: EHLO client.test", "G: 65536", "W"},
       ScriptedServer::Start::Tls},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script, {}, {}, c.start);
    SmtpSettings patient = settings();
    // Long on purpose. The failure has to come in under 30000 / 2 = 15000 ms, connecting and
    // handshake included, so a session that overlooked the noise and ran into its time limit
    // cannot pass.
    patient.timeout_ms = 30000;
    if (c.start == ScriptedServer::Start::Tls) patient.implicit_tls_port = server.port();
    QElapsedTimer clock;
    clock.start();
    const QString failure = outcome(server, patient);
    EXPECT_TRUE(failure.startsWith("the TLS connection to the SMTP server failed: "))
        << c.what << ": " << failure.toStdString();
    EXPECT_LT(clock.elapsed(), patient.timeout_ms / 2) << c.what;
  }
}
