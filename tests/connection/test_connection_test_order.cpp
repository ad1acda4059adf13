// SPDX-License-Identifier: GPL-3.0-or-later
// The connection test tests its accounts at once and posts their outcomes in account order:
// what the UI thread gets must not depend on which server answers first. The IMAP servers
// hold their greetings until the test lets them go, so each order is forced, not hoped for.
#include "ConnectionTest.h"
#include "ScriptedServer.h"
#include "UiTaskQueue.h"
#include "Wait.h"

#include <gtest/gtest.h>

namespace {

#define REQUIRE_TESTENV() \
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv"

constexpr int ACCOUNTS = 4;
constexpr int IMAP_REFUSING = 1;  // this account's IMAP server refuses the login
constexpr int SMTP_REFUSING = 2;  // and this one's SMTP server

QString address(int i) { return QStringLiteral("a%1@x").arg(i); }
int row(int i) { return 20 + i; }

// Greeting with capabilities, so LOGIN is the first command; "H" holds the greeting.
QStringList imap_script(int i) {
  QStringList s = {"H", "S: * OK [CAPABILITY IMAP4rev1] ready",
                   "C: A0001 LOGIN " + address(i) + " \"p\""};
  if (i == IMAP_REFUSING) return s << "S: A0001 NO [AUTHENTICATIONFAILED] wrong password";
  return s << "S: A0001 OK logged in"
           << "C: A0002 LOGOUT"
           << "S: * BYE"
           << "S: A0002 OK";
}

// STARTTLS, then AUTH PLAIN and QUIT.
QStringList smtp_script(int i) {
  const QByteArray nul(1, '\0');
  const QString plain = QString::fromLatin1((nul + address(i).toLatin1() + nul + "p").toBase64());
  QStringList s = {"H",
                   "S: 220 mx.test",
                   "C: EHLO client.test",
                   "S: 250-mx.test",
                   "S: 250 STARTTLS",
                   "C: STARTTLS",
                   "S: 220 go ahead",
                   "T",
                   "C: EHLO client.test",
                   "S: 250-mx.test",
                   "S: 250 AUTH PLAIN",
                   "C: AUTH PLAIN " + plain};
  if (i == SMTP_REFUSING) return s << "S: 535 5.7.8 bad credentials";
  return s << "S: 235 ok"
           << "C: QUIT"
           << "S: 221 bye";
}

QString block(int i) {
  return "\n── " + address(i) + " ──\n" +
         (i == IMAP_REFUSING ? "  ❌ IMAP: [AUTHENTICATIONFAILED] wrong password" : "  ✅ IMAP OK") +
         "\n" + (i == SMTP_REFUSING ? "  ❌ SMTP: 535 5.7.8 bad credentials" : "  ✅ SMTP OK");
}

// What the UI thread gets: the tints and the report in `shown`, the resets, due 5 s later, in
// `resets` (where they fall among the others follows the clock, not the test).
struct Recording {
  QStringList shown;
  QStringList resets;

  ConnectionTest::Receiver receiver() {
    return {.highlight_row =
                [this](int row, bool passed) {
                  shown << QStringLiteral("tint %1 %2").arg(row).arg(passed ? "green" : "red");
                },
            .reset_row_color = [this](int row) { resets << QStringLiteral("reset %1").arg(row); },
            .finished = [this](const QString& report) { shown << "report" + report; }};
  }
};

}  // namespace

// IMAP servers answer only once the one after (or before) them is done: the UI thread gets the
// same tints, resets and report either way, in account order.
TEST(ConnectionTestOrder, AccountsAnsweringInReverseOrderArePostedAsInOrder) {
  REQUIRE_TESTENV();
  QStringList expected_shown;
  QStringList expected_resets;
  QString report;
  for (int i = 0; i < ACCOUNTS; ++i) {
    const bool passed = i != IMAP_REFUSING && i != SMTP_REFUSING;
    expected_shown << QStringLiteral("tint %1 %2").arg(row(i)).arg(passed ? "green" : "red");
    expected_resets << QStringLiteral("reset %1").arg(row(i));
    report += (i > 0 ? "\n" : "") + block(i);
  }
  expected_shown << "report" + report;

  ImapSettings imap;
  imap.extra_ca_certificates = QSslCertificate::fromPath(qEnvironmentVariable("TEST_CA_FILE"));
  imap.idle_timeout_ms = 60000;  // a tester stuck on a held server fails a wait here instead
  SmtpSettings smtp;
  smtp.extra_ca_certificates = imap.extra_ca_certificates;
  smtp.client_name = "client.test";

  Recording recordings[2];  // outlive the queue, whose tasks name them
  UiTaskQueue queue;
  for (const bool reverse : {true, false}) {
    SCOPED_TRACE(reverse ? "answering last account first" : "answering in order");
    Recording& recording = recordings[reverse ? 0 : 1];
    std::vector<std::unique_ptr<ScriptedServer>> imap_servers, smtp_servers;
    std::vector<std::pair<int, Account>> accounts;
    for (int i = 0; i < ACCOUNTS; ++i) {
      imap_servers.push_back(std::make_unique<ScriptedServer>(imap_script(i)));
      smtp_servers.push_back(std::make_unique<ScriptedServer>(smtp_script(i), QString(), QString(),
                                                              ScriptedServer::Start::Plain));
      Account a = DEFAULTS;
      a.email = address(i);
      a.password = "p";
      a.imap_server = "localhost";
      a.imap_port = QString::number(imap_servers.back()->port());
      a.smtp_server = "localhost";
      a.smtp_port = QString::number(smtp_servers.back()->port());
      accounts.emplace_back(row(i), a);
    }
    ConnectionTest::start(accounts, imap, smtp, queue.poster(), recording.receiver());
    for (int k = 0; k < ACCOUNTS; ++k) {
      // An account's two servers go together: once both are done, its outcome is known.
      const std::size_t i = std::size_t(reverse ? ACCOUNTS - 1 - k : k);
      imap_servers[i]->release();
      smtp_servers[i]->release();
      ASSERT_TRUE(wait_until(
          [&] { return imap_servers[i]->finished() && smtp_servers[i]->finished(); }, 20000))
          << "an account was not tested while the ones before it waited";
      // Nothing of a later account is posted before the first one's outcome.
      if (reverse && k < ACCOUNTS - 1) {
        EXPECT_EQ(recording.shown, QStringList{});
      }
    }
    ASSERT_TRUE(wait_until([&] { return recording.shown.size() == ACCOUNTS + 1; }, 30000))
        << recording.shown.join('\n');
    EXPECT_EQ(recording.shown, expected_shown);
    for (const auto* servers : {&imap_servers, &smtp_servers})
      for (const auto& server : *servers) EXPECT_EQ(server->problems(), QStringList{});
  }
  // The resets come 5 s after their tints.
  for (Recording& recording : recordings) {
    EXPECT_TRUE(wait_until([&] { return recording.resets.size() == ACCOUNTS; }, 10000));
    EXPECT_EQ(recording.resets, expected_resets);
  }
}
