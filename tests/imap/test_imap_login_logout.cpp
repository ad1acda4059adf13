// SPDX-License-Identifier: GPL-3.0-or-later
// How sessions begin and end on the wire: every command that logs in sends LOGIN alone,
// against a scripted server that, as Courier's login does, drops whatever came together with
// LOGIN; and a session that logs out ends TLS with a close_notify.
#include "ConnectionTest.h"
#include "MailboxReader.h"
#include "MessageDeleter.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

namespace {

// Generous limits for scripted servers that answer; `silence_ms` for one that stops answering.
ImapSettings settings(int silence_ms = 30000) {
  ImapSettings s;
  s.extra_ca_certificates = QSslCertificate::fromPath(qEnvironmentVariable("TEST_CA_FILE"));
  s.connect_timeout_ms = 30000;
  s.idle_timeout_ms = silence_ms;
  return s;
}

Account account(quint16 port) {
  Account a = DEFAULTS;
  a.email = "u@x";
  a.password = "p w";
  a.imap_server = "localhost";
  a.imap_port = QString::number(port);
  a.smtp_port = "none";  // the connection test's SMTP half fails before connecting anywhere
  return a;
}

EmailRecord message() {
  EmailRecord r;
  r.subject = "a";
  r.message_id = "<a@x>";
  r.folder = "INBOX";
  return r;
}

// What a command that logs in says went wrong, as it tells it.
using Command = std::function<QString(const Account&, const ImapSettings&)>;

QString what_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

const struct {
  const char* name;
  Command run;
  QString after_login;    // the first command after LOGIN's answer
  QString after_refusal;  // what it sends when the login is refused
} COMMANDS[] = {
    {"check",
     [](const Account& a, const ImapSettings& s) {
       return what_of([&] { MailboxReader(s).fetch_emails(a, 5, false, true); });
     },
     "C: A0002 EXAMINE [Gmail]/Spam", ""},
    {"connection test",
     [](const Account& a, const ImapSettings& s) {
       return ConnectionTest(s, SmtpSettings{}).test(a).block;
     },
     "C: A0002 LOGOUT", ""},
    {"single deletion",
     [](const Account& a, const ImapSettings& s) {
       return what_of([&] { MessageDeleter(s).delete_one(message(), a); });
     },
     "C: A0002 SELECT INBOX", ""},
    {"batch deletion",
     [](const Account& a, const ImapSettings& s) {
       return MessageDeleter(s).delete_batch({{"E1", message(), a}}).errors.join('\n');
     },
     "C: A0002 SELECT INBOX", "A0002 LOGOUT\r\n"},
};

}  // namespace

// After LOGIN's answer the command goes on (here the server then closes the connection); a
// client that sent its next commands together with LOGIN would wait for answers to them.
TEST(ImapLogin, EveryCommandWaitsForTheLoginsAnswer) {
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv";
  for (const auto& c : COMMANDS) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0001 LOGIN u@x \"p w\"",
                           "D", "S: A0001 OK", c.after_login, "X"});
    const QString outcome = c.run(account(server.port()), settings());
    EXPECT_TRUE(outcome.contains("the connection to the IMAP server was lost"))
        << outcome.toStdString();
    EXPECT_EQ(server.problems(), QStringList{});
  }
}

// A refused login sends nothing after LOGIN but, where the command says it, LOGOUT.
TEST(ImapLogin, ARefusedLoginHasNothingBehindIt) {
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv";
  for (const auto& c : COMMANDS) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0001 LOGIN u@x \"p w\"",
                           "S: A0001 NO [AUTHENTICATIONFAILED] wrong password", "W"});
    // The server says nothing more: the batch deletion's LOGOUT waits out one second.
    const QString outcome = c.run(account(server.port()), settings(1000));
    EXPECT_TRUE(outcome.contains("[AUTHENTICATIONFAILED] wrong password")) << outcome.toStdString();
    EXPECT_EQ(server.rest_after_close(), c.after_refusal.toLatin1());
  }
}

// After LOGOUT's answer, a server that does not close the connection itself gets the client's
// close_notify before the TCP close.
TEST(ImapLogout, EndsTlsWithACloseNotify) {
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv";
  ScriptedServer server({"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0001 LOGIN u@x \"p w\"",
                         "S: A0001 OK", "C: A0002 SELECT INBOX", "C: A0003 SEARCH ALL",
                         "S: * 0 EXISTS", "S: A0002 OK [READ-WRITE] selected", "S: * SEARCH",
                         "S: A0003 OK", "C: A0004 LOGOUT", "S: * BYE", "S: A0004 OK", "W"});
  EXPECT_TRUE(MailboxReader(settings()).fetch_emails(account(server.port()), 5).empty());
  EXPECT_EQ(server.problems(), QStringList{});
  EXPECT_TRUE(server.closed_with_close_notify());
}
