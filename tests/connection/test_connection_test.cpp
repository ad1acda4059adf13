// SPDX-License-Identifier: GPL-3.0-or-later
// "🔌 Test" against the test servers, and scripted servers for what they won't do.
#include "CorvantisApp.h"
#include "MailServers.h"
#include "MemoryCredentialStore.h"
#include "RecordingDialogs.h"
#include "ScriptedServer.h"
#include "TempWorkDir.h"
#include "Theme.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QWidget>

namespace {

struct TestFixture : testing::Test {
  TempWorkDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  // Declared before `app`, so it is destroyed after it: the app holds a pointer to this widget.
  QWidget root;
  std::unique_ptr<CorvantisApp> app;

  // The real servers get the generous limits of DovecotMailbox: a loaded machine may keep
  // them silent for seconds. Only a test of the limit itself shortens it, and then only
  // scripted servers that never answer meet it.
  virtual ImapSettings imap_settings() const { return DovecotMailbox::settings(); }
  void SetUp() override {
    if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
    const ImapSettings imap = imap_settings();
    SmtpSettings smtp;
    smtp.extra_ca_certificates = imap.extra_ca_certificates;
    app = std::make_unique<CorvantisApp>(
        &root,
        AppServices{std::make_shared<MemoryCredentialStore>(), dialogs, nullptr, imap, smtp});
  }
  // The account of `box` with an SMTP server: ours beside Dovecot, Postfix (STARTTLS) beside
  // Cyrus and Courier.
  static Account account(const TestMailbox& box) {
    Account a = box.account();
    a.smtp_server = "localhost";
    a.smtp_port = TestMailbox::env(box.server() == MailServer::Dovecot ? "SMTP_PORT"
                                                                       : "POSTFIX_SUBMISSION_PORT");
    a.select = true;
    return a;
  }
  QColor tint(int row) const {
    return app->grid->model()->index(row, 1).data(Qt::BackgroundRole).value<QColor>();
  }
  // Presses "🔌 Test" with `ticked` accounts ticked and waits for the results box.
  QString run(int ticked) {
    const std::size_t before = dialogs->shown.size();
    app->test_connection();
    EXPECT_EQ(app->status_var.value(), QStringLiteral("⏳ Testing %1 account(s)...").arg(ticked));
    EXPECT_TRUE(wait_until([&] { return dialogs->shown.size() > before; }, 60000));
    if (dialogs->shown.size() == before) return {};
    EXPECT_EQ(dialogs->shown.back().kind, "info");
    EXPECT_EQ(dialogs->shown.back().title, "Connection Test Results");
    EXPECT_EQ(app->status_var.value(), "Test complete.");
    return dialogs->shown.back().text;
  }
};

}  // namespace

// The test on each server.
struct TestOn : TestFixture, testing::WithParamInterface<MailServer> {
  void SetUp() override {
    REQUIRE_MAIL_SERVER(GetParam());
    TestFixture::SetUp();  // Cyrus refuses a login after 3 s, Courier after 5 s: within limits
  }
};

INSTANTIATE_TEST_SUITE_P(, TestOn, testing::ValuesIn(MAIL_SERVERS), mail_server_case_name);

TEST_P(TestOn, TwoPassingAccountsGiveEightLinesAndTintsThatGoAfterFiveSeconds) {
  const auto first_box = mailbox_on(GetParam()), second_box = mailbox_on(GetParam());
  const TestMailbox &first = *first_box, &second = *second_box;
  Account disabled = account(second);
  disabled.enabled = "no";  // ticked: tested all the same
  app->grid->load_accounts({account(first), disabled});
  const QColor plain0 = tint(0), plain1 = tint(1);  // rows alternate their colours
  QElapsedTimer clock;
  clock.start();
  const QString report = run(2);
  EXPECT_EQ(report, "\n── " + first.account().email + " ──\n  ✅ IMAP OK\n  ✅ SMTP OK\n\n── " +
                        second.account().email + " ──\n  ✅ IMAP OK\n  ✅ SMTP OK");
  EXPECT_EQ(report.split('\n').size(), 8);
  EXPECT_EQ(tint(0), qcolor(THEME.success_bg));
  EXPECT_EQ(tint(1), qcolor(THEME.success_bg));
  ASSERT_TRUE(wait_until([&] { return tint(1) == plain1; }));
  EXPECT_GE(clock.elapsed(), 4900);
  EXPECT_EQ(tint(0), plain0);
  EXPECT_EQ(app->grid->get_all_accounts()[0].last_checked, "") << "nothing is written";
  EXPECT_FALSE(dir.exists("email_accounts.json"));
}

namespace {

// A second of silence ends the IMAP part of a scripted server that never answers; no IMAP test
// of this fixture reaches the real server.
struct ShortSilenceFixture : TestFixture {
  ImapSettings imap_settings() const override {
    ImapSettings s = DovecotMailbox::settings();
    s.idle_timeout_ms = 1000;
    return s;
  }
};

}  // namespace

TEST_F(ShortSilenceFixture, EachFailureGetsItsLineAndTheTestGoesOn) {
  DovecotMailbox box;
  // IMAP refused, SMTP fine.
  Account refused = account(box);
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  refused.imap_port = QString::number(closed.serverPort());
  closed.close();
  // A port text that is not a number.
  Account not_a_port = account(box);
  not_a_port.imap_port = "99x";
  // An IMAP server that greets and then says nothing; an SMTP server without STARTTLS.
  ScriptedServer silent({"S: * OK ready", "W"});
  // (The EHLO line names this host, which the script does not know: any line will do.)
  ScriptedServer plain({"S: 220 mx.test", "C: EHLO", "S: 250 mx.test", "W"}, {}, {},
                       ScriptedServer::Start::Plain);
  Account quiet = account(box);
  quiet.imap_port = QString::number(silent.port());
  quiet.smtp_port = QString::number(plain.port());
  Account blank = DEFAULTS;  // ticked without an address: not tested
  blank.select = true;
  app->grid->load_accounts({refused, blank, not_a_port, quiet});

  const QStringList lines = run(3).split('\n');
  ASSERT_EQ(lines.size(), 12) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[2].startsWith("  ❌ IMAP: cannot open a secure connection to localhost:"))
      << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith("Connection refused")) << lines[2].toStdString();
  EXPECT_EQ(lines[3], "  ✅ SMTP OK");
  EXPECT_EQ(lines[6], "  ❌ IMAP: the IMAP port \"99x\" is not a number from 0 to 65535");
  EXPECT_EQ(lines[7], "  ✅ SMTP OK");
  EXPECT_EQ(lines[10], "  ❌ IMAP: the IMAP server did not answer within 1 seconds");
  EXPECT_EQ(
      lines[11],
      "  ❌ SMTP: the SMTP server does not offer STARTTLS, so the connection cannot be secured");
  // Tints by the rows' indexes at the start: the blank row (1) is left alone.
  EXPECT_EQ(tint(0), qcolor(THEME.error_bg));
  EXPECT_NE(tint(1), qcolor(THEME.error_bg));
  EXPECT_EQ(tint(2), qcolor(THEME.error_bg));
  EXPECT_EQ(tint(3), qcolor(THEME.error_bg));
}

TEST_P(TestOn, AWrongPasswordFailsBothLoginsWithoutShowingIt) {
  const auto mailbox = mailbox_on(GetParam());
  const TestMailbox& box = *mailbox;
  Account wrong = account(box);
  wrong.password = "not-the-password-7Qz";
  app->grid->load_accounts({wrong});
  const QString report = run(1);
  const QStringList lines = report.split('\n');
  ASSERT_EQ(lines.size(), 4) << report.toStdString();
  EXPECT_TRUE(lines[2].startsWith("  ❌ IMAP: ")) << lines[2].toStdString();
  EXPECT_FALSE(lines[2].contains("did not answer")) << "the server's refusal, not a time limit";
  EXPECT_TRUE(lines[3].startsWith("  ❌ SMTP: 535 ")) << lines[3].toStdString();
  EXPECT_FALSE(report.contains("7Qz"));
  EXPECT_EQ(tint(0), qcolor(THEME.error_bg));
}

TEST_F(TestFixture, NothingTickedOnlySaysSo) {
  Account unticked = DEFAULTS;
  unticked.email = "a@x.test";
  app->grid->load_accounts({unticked});
  // Remembered so the end of the test can show that no "Testing" message replaced it.
  const QString status = app->status_var.value();
  app->test_connection();
  // No waiting here: the box must already be there when test_connection() returns. ASSERT stops
  // the test before shown[0] could be read from an empty list.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].title, "Info");
  EXPECT_EQ(dialogs->shown[0].text, "Check ✔ at least one account to test.");
  EXPECT_EQ(app->status_var.value(), status);
}
