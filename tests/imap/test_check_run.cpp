// SPDX-License-Identifier: GPL-3.0-or-later
// Check runs from the "📬 Check Emails" button to the summary, against the test Dovecot and,
// for the faults it will not produce, a scripted server.
#include "CorvantisApp.h"
#include "MailServers.h"
#include "MainToolbar.h"
#include "MemoryCredentialStore.h"
#include "OptionsBar.h"
#include "ReadOnlyDirectory.h"
#include "RecordingDialogs.h"
#include "RecordingNotifier.h"
#include "ScriptedServer.h"
#include "SeenFile.h"
#include "SteppingSpinBox.h"
#include "TempWorkDir.h"
#include "Theme.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QWidget>

namespace {

// Builds the app on a temporary working directory with in-memory credentials and with dialogs and
// notifications recorded instead of shown. Tests fill the grid, run a check and compare what the
// recorders and the files hold.
struct CheckFixture : testing::Test {
  TempWorkDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::unique_ptr<QWidget> root;
  std::unique_ptr<CorvantisApp> app;
  std::vector<double> progress;
  QStringList statuses;
  // Declared last so that they are destroyed first, before the app whose properties they watch and
  // the lists their callbacks append to.
  QPropertyNotifier progress_seen, status_seen;

  // May be called again within a test, for other IMAP limits or a fresh window. The dialog and
  // notification recorders are kept, so earlier entries stay in them until the test clears them.
  void start(ImapSettings imap = DovecotMailbox::settings()) {
    // Teardown goes from the dependents down: the observers, then the app, then the root widget it
    // was built on, which the assignment to root deletes.
    progress_seen = {};
    status_seen = {};
    app.reset();
    root = std::make_unique<QWidget>();
    progress.clear();
    statuses.clear();
    app = std::make_unique<CorvantisApp>(
        root.get(),
        AppServices{std::make_shared<MemoryCredentialStore>(), dialogs, notifier, imap});
    // Attached after construction, so values the constructor sets are not recorded and a test's
    // lists begin with its own actions.
    progress_seen =
        app->progress_var.addNotifier([this] { progress.push_back(app->progress_var); });
    status_seen = app->status_var.addNotifier([this] { statuses << app->status_var.value(); });
    // Captures the fixture, not the app, so after another start() it reads the new app's status.
    notifier->status = [this] { return app->status_var.value(); };
  }
  void SetUp() override {
    // Skipping here also skips the test body, so the tests that use only a scripted server need
    // the environment too.
    if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
    start();
  }

  // Puts the accounts into the grid, ticked.
  void set_accounts(std::vector<Account> accounts) {
    // Works on its own copy: the caller's accounts stay unticked. Grid rows follow the order of
    // the vector.
    for (Account& a : accounts) a.select = true;
    app->grid->load_accounts(accounts);
  }
  // Presses "📬 Check Emails" and waits for the run and its timed resets to end.
  void check() {
    // A failed wait returns from check() only; the calling test carries on with its own
    // expectations.
    QTest::mouseClick(check_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !app->check_running(); }, 90000));
    // The resets come after the run has ended. The longest, the red flash, lasts 5 s, so 10 s
    // leaves room. Without this wait the progress bar's return to 0 and the rows' plain colours
    // could be missed.
    ASSERT_TRUE(wait_until([&] { return app->ui_queue().pending() == 0; }, 10000));
  }
  ThemedButton* check_button() const {
    return app->toolbar()->button(QStringLiteral("📬 Check Emails"));
  }
  std::vector<EmailListRow> list() const {
    std::vector<EmailListRow> rows;
    for (int r = 0; r < app->email_grid->num_rows(); ++r)
      rows.push_back(app->email_grid->rows_data(r));
    return rows;
  }
  // Reads the background of column 1 as the sign for the row. A cell with no background gives an
  // invalid QColor, which still compares equal to another invalid one.
  QColor row_colour(int row) const {
    return app->grid->model()->index(row, 1).data(Qt::BackgroundRole).value<QColor>();
  }
  nlohmann::ordered_json seen_file() const {
    // Text that is not valid JSON throws here, which fails the test instead of passing as an empty
    // store.
    return nlohmann::ordered_json::parse(dir.read(SEEN_FILE).toStdString());
  }
};

// Checks the shape alone, as in "2020-01-01 00:00:00", not that the date exists. The empty stamp
// of an account never checked does not match.
const QRegularExpression STAMP(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));

}  // namespace

TEST_F(CheckFixture, ThreeAccountsTheSecondRefusingItsLogin) {
  DovecotMailbox first, second, third;
  first.add("INBOX", DovecotMailbox::message("older", "a1@test"));
  // Already read on the server but unknown to the app: it counts as new and not as unread, which
  // keeps the two totals apart below.
  first.add("INBOX", DovecotMailbox::message("newer", "a2@test"), /*seen=*/true);
  third.add("INBOX", DovecotMailbox::message("from third", "c1@test"));
  Account refused = second.account();
  refused.password = "wrong password";
  // A recognisable old time, so that a kept stamp can be told from a blanked or renewed one.
  refused.last_checked = "2020-01-01 00:00:00";
  set_accounts({first.account(), refused, third.account()});

  check();

  // Messages in account order, newest first, the error row at the refused account's place.
  const auto rows = list();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].subject, "newer");
  EXPECT_EQ(rows[1].subject, "older");
  EXPECT_EQ(rows[2].account, refused.email);
  EXPECT_TRUE(rows[2].subject.startsWith("❌ Error: ")) << rows[2].subject;
  // The error row is visible in the list, so the password must not be part of its text.
  EXPECT_FALSE(rows[2].subject.contains("wrong password"));
  EXPECT_EQ(rows[3].subject, "from third");

  ASSERT_EQ(progress.size(), 4u);
  // Each finished account adds a third, the refused one included: 1/3 gives 33.33, 2/3 gives
  // 66.67. The closing 0 is the timed reset that check() waits for.
  EXPECT_NEAR(progress[0], 33.33, 0.01);
  EXPECT_NEAR(progress[1], 66.67, 0.01);
  EXPECT_EQ(progress[2], 100);
  EXPECT_EQ(progress[3], 0);

  const QString a = first.account().email, b = refused.email, c = third.account().email;
  // The running totals add up by account: the first brings 2 messages, 1 of them unread, and the
  // third makes it 3 and 2. The refused account gets its "Checking" line but no totals line.
  // Saving comes before the summary, so the summary is what stays on screen.
  EXPECT_EQ(statuses, (QStringList{
                          "⏳ Checking 3 account(s)...",
                          "⏳ Checking 1/3: " + a + "...",
                          "⏳ 2 email(s) so far · 1 unread · 2 new...",
                          "⏳ Checking 2/3: " + b + "...",
                          "⏳ Checking 3/3: " + c + "...",
                          "⏳ 3 email(s) so far · 2 unread · 3 new...",
                          "💾 Saved 3 account(s)",
                          "✅ 3 email(s) · 2 unread · 3 new — Double-click to open",
                      }));

  // Stamps on the accounts read, the refused one keeps its time; all saved.
  const QString stamp = app->grid->get_row_data(0).last_checked;
  EXPECT_TRUE(STAMP.match(stamp).hasMatch()) << stamp;
  EXPECT_EQ(app->grid->get_row_data(1).last_checked, "2020-01-01 00:00:00");
  // Equal to the first row's stamp: accounts read in one run share one time.
  EXPECT_EQ(app->grid->get_row_data(2).last_checked, stamp);
  EXPECT_TRUE(dir.read(CONFIG_FILE).contains(stamp.toUtf8()));

  // The notification comes after the summary, then the box.
  ASSERT_EQ(notifier->requests.size(), 1u);
  const auto& request = notifier->requests[0];
  EXPECT_EQ(request.app_name, "Corvantis");
  EXPECT_EQ(request.title, "📬 Corvantis: 3 New Email(s)!");
  EXPECT_EQ(request.message, "newer\nolder\nfrom third");
  EXPECT_EQ(request.seconds, 10);
  // Equality with the last status shows both that the summary was set before the request and that
  // nothing replaced it afterwards.
  EXPECT_EQ(request.status_then, statuses.last());
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].title, "📬 New Emails");
  EXPECT_EQ(dialogs->shown[0].text, "3 new email(s) found!\n\nnewer\nolder\nfrom third");

  // The seen file holds the accounts read, not the refused one.
  const auto seen = seen_file();
  EXPECT_EQ(seen.at(a.toStdString()).size(), 2u);
  EXPECT_EQ(seen.at(c.toStdString()).size(), 1u);
  EXPECT_FALSE(seen.contains(b.toStdString()));
  EXPECT_EQ(check_button()->state(), ThemedButton::State::Normal);
}

TEST_F(CheckFixture, RowsFlashGreenForFourSecondsAndRedForFive) {
  DovecotMailbox good, bad;
  Account refused = bad.account();
  refused.password = "nope";
  set_accounts({good.account(), refused});
  // Every change of a row's colour, with the time the task making it was due: a loaded
  // machine may run a task late, but the time it was meant for tells 4 s from 5 s.
  struct Change {
    int row;
    QColor colour;
    qint64 due_ms;
  };
  std::vector<Change> changes;
  QObject::connect(app->grid->model(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     for (int r = from.row(); r <= to.row(); ++r)
                       changes.push_back({r, row_colour(r), app->ui_queue().running_task_due_ms()});
                   });
  const QColor plain[2] = {row_colour(0), row_colour(1)};
  check();

  struct Expected {
    int row;
    std::string_view flash;
    int lasts_ms;
  };
  for (const Expected e :
       {Expected{0, THEME.success_bg, 4000}, Expected{1, THEME.error_bg, 5000}}) {
    std::vector<Change> of_row;  // the row's colours in turn, from its plain one on
    QColor last = plain[e.row];
    for (const Change& c : changes) {
      if (c.row != e.row || c.colour == last) continue;
      of_row.push_back(c);
      last = c.colour;
    }
    ASSERT_EQ(of_row.size(), 2u) << e.row;
    EXPECT_EQ(of_row[0].colour, qcolor(e.flash)) << e.row;
    EXPECT_EQ(of_row[1].colour, plain[e.row]) << e.row;
    ASSERT_GE(of_row[0].due_ms, 0) << "the flash came from a task";
    ASSERT_GE(of_row[1].due_ms, 0) << "the reset came from a task";
    // The reset is posted with the flash (the worker may be held up between the two posts).
    const qint64 lasted = of_row[1].due_ms - of_row[0].due_ms;
    EXPECT_GE(lasted, e.lasts_ms - 50) << e.row;
    EXPECT_LT(lasted, e.lasts_ms + 900) << e.row;
  }
}

// The account moves from row 0 to row 1 while its check is under way. The stamp and the flash must
// follow the account, not the row number it had at the start.
TEST_F(CheckFixture, StampsReachTheAccountsRowWhenRowsMoveDuringTheRun) {
  DovecotMailbox box;
  box.add("INBOX", DovecotMailbox::message("hello", "m1@test"));
  set_accounts({box.account()});
  QTest::mouseClick(check_button(), Qt::LeftButton);
  app->grid->add_row(std::nullopt, true);  // a new row at the top shifts the account's row
  ASSERT_TRUE(wait_until([&] { return !app->check_running(); }, 90000));
  EXPECT_EQ(app->grid->get_row_data(0).last_checked, "");
  EXPECT_TRUE(STAMP.match(app->grid->get_row_data(1).last_checked).hasMatch());
  // Read as soon as the run ends, without waiting for the timed resets, because the green lasts
  // only 4 s.
  EXPECT_EQ(row_colour(1), qcolor(THEME.success_bg));
}

TEST_F(CheckFixture, NewOnlyOnceAcrossRunsAndFolders) {
  DovecotMailbox box;
  box.make_folder("Junk");
  // Without a Message-ID a message is known by the account and its number, which the second
  // message of each folder shares.
  const QByteArray without_id =
      "From: a@test\r\nSubject: no id\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\nx\r\n";
  // The order matters: the message without an ID must be number 2 in both folders. At different
  // numbers the two copies would count as two messages and the total would be 4 new.
  box.add("INBOX", DovecotMailbox::message("in the inbox", "same@test"));
  box.add("INBOX", without_id);
  box.add("Junk", DovecotMailbox::message("in the inbox", "same@test"));
  box.add("Junk", without_id);
  box.add("Junk", DovecotMailbox::message("spam only", "spam@test"));
  set_accounts({box.account()});
  app->options_bar()->check_spam_box()->setChecked(true);

  check();
  // All 5 messages are listed, but they make 3 identities: same@test, the one known by its number
  // 2, and spam@test.
  EXPECT_EQ(statuses.last(), "✅ 5 email(s) · 5 unread · 3 new — Double-click to open");
  ASSERT_EQ(notifier->requests.size(), 1u);
  // Inbox first and newest first within each folder; the Junk copies of the first two are left
  // out.
  EXPECT_EQ(notifier->requests[0].message, "no id\nin the inbox\nspam only");

  check();
  EXPECT_EQ(statuses.last(), "✅ 5 email(s) · 5 unread · 0 new — Double-click to open");
  EXPECT_EQ(notifier->requests.size(), 1u);  // nothing new, nothing announced
  EXPECT_EQ(seen_file().at(box.account().email.toStdString()).size(), 3u);
  EXPECT_EQ(list().size(), 5u);  // the second run replaced the first one's rows
}

// A check from the button on each server: the inbox and the spam folder listed, the second run
// finding nothing new.
struct CheckOn : CheckFixture, testing::WithParamInterface<MailServer> {
  void SetUp() override {
    REQUIRE_MAIL_SERVER(GetParam());
    CheckFixture::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(, CheckOn, testing::ValuesIn(MAIL_SERVERS), mail_server_case_name);

TEST_P(CheckOn, ListsTheInboxAndTheSpamFolderAndAnnouncesOnlyOnce) {
  const auto box = mailbox_on(GetParam());
  const QString junk = box->spam_folder();
  box->make_folder(junk);
  box->add("INBOX", TestMailbox::message("first", "c1@test"), /*seen=*/true);
  box->add("INBOX", TestMailbox::message("second", "c2@test"));
  box->add(junk, TestMailbox::message("offer", "c3@test"));
  set_accounts({box->account()});
  app->options_bar()->check_spam_box()->setChecked(true);

  check();
  QStringList listed;
  for (const EmailListRow& row : list()) listed << row.subject;
  EXPECT_EQ(listed, (QStringList{"second", "first", "[Junk] offer"})) << "INBOX. is left out";
  EXPECT_EQ(statuses.last(), "✅ 3 email(s) · 2 unread · 3 new — Double-click to open");
  ASSERT_EQ(notifier->requests.size(), 1u);
  EXPECT_EQ(notifier->requests[0].message, "second\nfirst\noffer");

  check();
  EXPECT_EQ(statuses.last(), "✅ 3 email(s) · 2 unread · 0 new — Double-click to open");
  EXPECT_EQ(notifier->requests.size(), 1u);
}

TEST_F(CheckFixture, SinceModeSearchesFromTheStartOfThePickedDay) {
  DovecotMailbox box;
  const QDate day(2024, 3, 15);
  box.add("INBOX", DovecotMailbox::message("day before", "d0@test"), false,
          QDateTime(day.addDays(-1), QTime(23, 0)));
  box.add("INBOX", DovecotMailbox::message("that morning", "d1@test"), false,
          QDateTime(day, QTime(8, 0)));
  set_accounts({box.account()});
  // The picked time is 15:30, later than the 08:00 message. A search from the exact time would
  // miss it; one from midnight finds it and still leaves out 23:00 the day before.
  app->since_datetime = LocalDateTime{day, QTime(15, 30)};
  app->since_label_var = "2024-03-15 15:30";
  QTest::mouseClick(app->options_bar()->since_radio(), Qt::LeftButton);

  check();
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0].subject, "that morning");
  // The run moves the stored time back to midnight, while the label goes on showing the time that
  // was picked.
  EXPECT_EQ(*app->since_datetime, (LocalDateTime{day, QTime(0, 0)}));
  EXPECT_EQ(app->options_bar()->since_label(), "2024-03-15 15:30");
}

TEST_F(CheckFixture, ChecksThatDoNotStart) {
  DovecotMailbox box;
  Account on = box.account(), off = box.account();
  off.email = "off@test";
  off.enabled = "No";
  struct Case {
    const char* what;
    // Called after start(), so it acts on the app built for its own case; the captures are
    // references and look up the app at call time.
    std::function<void()> arrange;
    QString info;  // empty: nothing shown
  };
  // The first case loads the grid directly because set_accounts() would tick the account.
  const Case cases[] = {
      {"nothing ticked", [&] { app->grid->load_accounts({on}); },
       "Check ✔ the accounts you want to fetch emails from."},
      {"only disabled ones", [&] { set_accounts({off}); }, "All selected accounts are disabled."},
      {"since mode without a date",
       [&] {
         set_accounts({on});
         QTest::mouseClick(app->options_bar()->since_radio(), Qt::LeftButton);
       },
       "Please pick a start date/time first."},
      {"no number in the count field",
       [&] {
         set_accounts({on});
         // The spin box itself always holds a number, so the empty state is made in the line edit
         // inside it.
         app->num_spin()->findChild<QLineEdit*>()->clear();
       },
       {}},
  };
  for (const Case& c : cases) {
    // A fresh app for each case, so that the since mode chosen in one does not carry over to the
    // next.
    start();
    dialogs->shown.clear();
    c.arrange();
    // A marker: if a refused check wrote any status at all, this text would be gone.
    app->status_var = "before";
    app->check_selected_emails();
    EXPECT_FALSE(app->check_running()) << c.what;
    EXPECT_EQ(app->status_var.value(), "before") << c.what;
    if (c.info.isEmpty()) {
      EXPECT_TRUE(dialogs->shown.empty()) << c.what;
    } else {
      ASSERT_EQ(dialogs->shown.size(), 1u) << c.what;
      EXPECT_EQ(dialogs->shown[0].title, "Info");
      EXPECT_EQ(dialogs->shown[0].text, c.info);
    }
  }
}

TEST_F(CheckFixture, DisabledAccountsAreSkipped) {
  DovecotMailbox box;
  box.add("INBOX", DovecotMailbox::message("only this", "o1@test"));
  Account on = box.account(), off = box.account();
  // The spaces and capitals show that the setting is compared after trimming and without regard to
  // case.
  on.enabled = " YES ";
  off.email = "disabled@test";
  off.enabled = "no";
  set_accounts({off, on});
  check();
  EXPECT_EQ(statuses.first(), "⏳ Checking 1 account(s)...");
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0].account, on.email);
  EXPECT_EQ(app->grid->get_row_data(0).last_checked, "");
}

TEST_F(CheckFixture, AnUndecodableHeaderWordLeavesTheAccountsMessagesListed) {
  DovecotMailbox box;
  box.add("INBOX", DovecotMailbox::message("plain", "u1@test"));
  box.add("INBOX", DovecotMailbox::message("Re: =?x-unknown?q?caf=E9?=", "u2@test"));
  set_accounts({box.account()});
  check();
  const auto rows = list();
  ASSERT_EQ(rows.size(), 2u);
  // The word in an unknown charset stays as raw text, and the subject has two spaces before it
  // where the header had one.
  EXPECT_EQ(rows[0].subject, "Re:  =?x-unknown?q?caf=E9?=");
  EXPECT_EQ(rows[1].subject, "plain");
  EXPECT_EQ(statuses.last(), "✅ 2 email(s) · 2 unread · 2 new — Double-click to open");
}

namespace {

// A loopback port nobody listens on.
QString closed_port() {
  // Port 0 lets the system pick a free port. The listener closes when the function returns, so
  // later connections to that number are refused.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return QString::number(server.serverPort());
}

// An account on a loopback server of the test's own.
Account local_account(const char* email, const QString& port,
                      const QString& host = QStringLiteral("localhost")) {
  Account a = DEFAULTS;
  a.email = QString::fromUtf8(email);
  a.imap_server = host;
  a.imap_port = port;
  return a;
}

ImapSettings short_limits() {
  ImapSettings s = DovecotMailbox::settings();
  s.connect_timeout_ms = 30000;  // the handshake is not what these tests time
  s.idle_timeout_ms = 1500;
  return s;
}

}  // namespace

TEST_F(CheckFixture, EveryAccountFailing) {
  const QString port = closed_port();
  set_accounts({local_account("a@test", port), local_account("b@test", port)});
  check();
  // Error rows are listed but not counted: two rows, 0 emails. The run still saves both files, but
  // with nothing new it announces nothing.
  EXPECT_EQ(statuses.last(), "✅ 0 email(s) · 0 unread · 0 new — Double-click to open");
  EXPECT_EQ(list().size(), 2u);
  EXPECT_TRUE(notifier->requests.empty());
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(dir.read(SEEN_FILE), "{}");
  EXPECT_TRUE(dir.exists(CONFIG_FILE));
  EXPECT_EQ(progress.back(), 0);
}

TEST_F(CheckFixture, ASeenFileThatCannotBeWrittenIsReportedAndTheRunStillEnds) {
  set_accounts({local_account("a@test", closed_port())});
  const QByteArray seen_before = dir.read(SEEN_FILE);
  {
    // Must exist before the run starts its worker, and the block ends it before the checks below.
    ReadOnlyDirectory read_only(dir.path());  // the worker thread inherits the restriction
    check();
  }
  EXPECT_EQ(dir.read(SEEN_FILE), seen_before);
  EXPECT_EQ(statuses.last(), "✅ 0 email(s) · 0 unread · 0 new — Double-click to open");
  EXPECT_EQ(progress.back(), 0);
  EXPECT_EQ(check_button()->state(), ThemedButton::State::Normal);
  // The account table's save fails in the same directory and says so; then the seen store.
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[0].title, "Error");
  EXPECT_TRUE(dialogs->shown[0].text.startsWith("Failed to save: "));
  EXPECT_EQ(dialogs->shown[1].kind, "warning");
  EXPECT_TRUE(
      dialogs->shown[1].text.startsWith("Could not save the list of messages already seen: "))
      << dialogs->shown[1].text;
}

TEST_F(CheckFixture, ASecondPressDuringARunStartsNothingAndASilentServerEndsInAnErrorRow) {
  start(short_limits());
  ScriptedServer server({"S: * OK ready", "W"});
  set_accounts({local_account("slow@test", QString::number(server.port()))});
  QTest::mouseClick(check_button(), Qt::LeftButton);
  ASSERT_TRUE(app->check_running());
  EXPECT_EQ(check_button()->state(), ThemedButton::State::Disabled);
  // The second status names the account being read, so the presses that follow fall inside the
  // run.
  ASSERT_TRUE(wait_until([&] { return statuses.size() == 2; }));
  QTest::mouseClick(check_button(), Qt::LeftButton);
  // Goes past the disabled button, so the function itself must also refuse a second run.
  app->check_selected_emails();
  ASSERT_TRUE(wait_until([&] { return !app->check_running(); }, 30000));
  EXPECT_EQ(statuses.count("⏳ Checking 1 account(s)..."), 1);
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0].subject, "❌ Error: the IMAP server did not answer within 1.5 seconds")
      << list()[0].subject;
  EXPECT_EQ(check_button()->state(), ThemedButton::State::Normal);
}

TEST_F(CheckFixture, ClosingTheWindowDuringARunEndsAtOnceLeavingTheFilesAlone) {
  // The readers wait 5 s for their silent servers: a close that waited for them would take
  // that long, while a loaded machine still closes well within 4 s.
  ImapSettings limits = short_limits();
  limits.idle_timeout_ms = 5000;
  start(limits);
  // Every reader is busy with a silent server; the account after them waits for a free one.
  std::vector<std::unique_ptr<ScriptedServer>> silent;
  std::vector<Account> accounts;
  for (int i = 0; i < CheckRun::READERS; ++i) {
    silent.push_back(std::make_unique<ScriptedServer>(QStringList{"S: * OK ready", "W"}));
    accounts.push_back(local_account(qPrintable(QStringLiteral("slow%1@test").arg(i)),
                                     QString::number(silent.back()->port())));
  }
  ScriptedServer next({"S: * OK ready", "W"});
  accounts.push_back(local_account("next@test", QString::number(next.port())));
  set_accounts(accounts);
  QFile::remove(dir.file(SEEN_FILE));  // written at start-up; a run that went on writes it again
  QTest::mouseClick(check_button(), Qt::LeftButton);
  // Every reader has connected: each silent server has sent its greeting.
  ASSERT_TRUE(wait_until([&] {
    return std::all_of(silent.begin(), silent.end(), [](const auto& s) { return s->finished(); });
  }));
  ASSERT_EQ(statuses.size(), 2);

  QElapsedTimer closing;
  closing.start();
  app.reset();
  root.reset();
  EXPECT_LT(closing.elapsed(), 4000);
  // The readers' waits end with the time limit: the servers see the connections close. The
  // run must then find nothing to post to and stop. One that went on would connect for the
  // next account once a reader was free, then write the files; none of that may come.
  for (const auto& server : silent)
    EXPECT_FALSE(server->rest_after_close(30000).startsWith("(the client did not close"));
  EXPECT_FALSE(wait_until(
      [&] { return next.finished() || dir.exists(SEEN_FILE) || dir.exists(CONFIG_FILE); }, 1000))
      << "read the next account: " << next.finished();
}

// The button comes back while a run's progress reset (1.5 s) and row resets (4 s) are still
// due; a run started then keeps its progress and its flashes.
TEST_F(CheckFixture, ARunsTimedResetsLeaveALaterRunAlone) {
  DovecotMailbox box;
  ScriptedServer silent({"S: * OK ready", "W"});  // holds the second run at its second account
  Account held = local_account("held@test", QString::number(silent.port()));
  set_accounts({box.account(), held});
  app->grid->set_cell_value(1, "select", false);
  QTest::mouseClick(check_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return !app->check_running(); }, 90000));

  app->grid->set_cell_value(1, "select", true);
  statuses.clear();
  QTest::mouseClick(check_button(), Qt::LeftButton);
  ASSERT_TRUE(app->check_running());
  // The second run has shown its first account, and only that account's own reset is left:
  // every timed reset of the first run has run.
  ASSERT_TRUE(wait_until(
      [&] {
        return statuses.contains("⏳ Checking 2/2: held@test...") && app->ui_queue().pending() == 1;
      },
      90000));
  EXPECT_EQ(app->progress_var.value(), 50.0);
  EXPECT_EQ(row_colour(0), qcolor(THEME.success_bg)) << "the second run's flash";
  EXPECT_TRUE(app->check_running());
}
