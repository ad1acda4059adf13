// SPDX-License-Identifier: GPL-3.0-or-later
// The "Watch for New Mail" box on the main window, against the test Dovecot: what a tick
// takes, arrivals at the top of the list with their flash and notification, and what a
// refused login, a lost server and an untick show.
#include "CorvantisApp.h"
#include "DovecotMailbox.h"
#include "MainToolbar.h"
#include "MemoryCredentialStore.h"
#include "OptionsBar.h"
#include "RecordingDialogs.h"
#include "RecordingNotifier.h"
#include "SeenFile.h"
#include "TempWorkDir.h"
#include "Theme.h"
#include "Wait.h"
#include "WatchedFolder.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QTcpServer>
#include <QTest>
#include <QWidget>

namespace {

// Drives a complete CorvantisApp through its widgets and reads the result from the status line,
// the two lists and the recorded dialogs and notifications. A test loads accounts, clicks the
// watch box, then adds mail or breaks the connection and polls with wait_until, as the outcome
// arrives through the event loop. `statuses` keeps each status text that follows another, so a
// message can still be found after a later one has replaced it. The app borrows `root` as a raw
// pointer, so `root` has to outlive it.
struct WatchAppFixture : testing::Test {
  TempWorkDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::unique_ptr<QWidget> root;
  std::unique_ptr<CorvantisApp> app;
  QStringList statuses;
  QPropertyNotifier status_seen;

  void SetUp() override {
    if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
    WatchTimings timings;
    timings.slice_ms = 50;
    root = std::make_unique<QWidget>();
    app = std::make_unique<CorvantisApp>(root.get(),
                                         AppServices{std::make_shared<MemoryCredentialStore>(),
                                                     dialogs,
                                                     notifier,
                                                     DovecotMailbox::settings(),
                                                     {},
                                                     timings});
    // Registered after the app is built, so a status set during construction is not in the list.
    // The notifier object must be kept: the callback is removed when it is destroyed or
    // reassigned.
    status_seen = app->status_var.addNotifier([this] { statuses << app->status_var.value(); });
    notifier->status = [this] { return app->status_var.value(); };
  }
  // The order matters: the status callback reads through `app`, so it goes first, then the app,
  // then the widget it was given. After a skipped SetUp the pointers are null and the resets do
  // nothing. The last wait keeps a watch from running on into the next test.
  void TearDown() override {
    status_seen = {};
    app.reset();  // stops every watch
    root.reset();
    EXPECT_TRUE(wait_until([] { return WatchedFolder::running() == 0; }));
  }

  // Takes the accounts by value, so setting `select` leaves the caller's own copies alone. The
  // load order gives the row numbers that account_colour expects.
  void set_accounts(std::vector<Account> accounts, bool ticked = true) {
    for (Account& a : accounts) a.select = ticked;
    app->grid->load_accounts(accounts);
  }
  QCheckBox* box() const { return app->options_bar()->watch_box(); }
  // A check box reacts only on its indicator and label, and the default click at the widget's
  // centre can miss both when the box is stretched, so this aims near the left edge.
  void click_box() { QTest::mouseClick(box(), Qt::LeftButton, {}, QPoint(8, box()->height() / 2)); }
  void check() {
    QTest::mouseClick(app->toolbar()->button(QStringLiteral("📬 Check Emails")), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !app->check_running(); }, 90000));
    // Its flashes are over too.
    ASSERT_TRUE(wait_until([&] { return app->ui_queue().pending() == 0; }, 10000));
  }
  QColor account_colour(int row) const {
    return app->grid->model()->index(row, 1).data(Qt::BackgroundRole).value<QColor>();
  }
};

}  // namespace

TEST_F(WatchAppFixture, AnArrivalGoesOnTopFlashesItsAccountAndIsAnnouncedWithoutABox) {
  DovecotMailbox first, second;
  first.add("INBOX", DovecotMailbox::message("listed by the check", "old@test"));
  set_accounts({first.account(), second.account()});
  check();
  ASSERT_EQ(app->email_grid->num_rows(), 1);
  // Row 1 is the second account, the one that gets the new mail. The colour is taken after check()
  // has waited for the queue to empty, so it is the resting colour and not a flash.
  const QColor plain = account_colour(1);
  const std::size_t boxes = dialogs->shown.size();  // the check's own "📬 New Emails"

  click_box();
  ASSERT_TRUE(box()->isChecked());
  EXPECT_EQ(app->status_var.value(), "👁 Watching 2 account(s) for new mail");
  // The message is added only once both folders are open, so it comes in during the watch and not
  // before it.
  ASSERT_TRUE(wait_until([&] { return app->watch().open_folders() == 2; }));

  // The row's colours, with the time each change was meant for.
  std::vector<std::pair<QColor, qint64>> changes;
  QObject::connect(app->grid->model(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     // Keeps a change whose row range includes row 1: rows 0 to 2 count, rows 0 to
                     // 0 do not.
                     if (from.row() <= 1 && to.row() >= 1)
                       changes.emplace_back(account_colour(1),
                                            app->ui_queue().running_task_due_ms());
                   });
  second.add("INBOX", DovecotMailbox::message("Fresh arrival", "fresh@test"));
  ASSERT_TRUE(wait_until([&] { return app->email_grid->num_rows() == 2; }));

  const EmailListRow top = app->email_grid->rows_data(0);
  EXPECT_EQ(top.subject, "Fresh arrival");
  EXPECT_EQ(top.account, second.account().email);
  EXPECT_EQ(top.status, "🔵");
  EXPECT_EQ(app->email_grid->rows_data(1).subject, "listed by the check");
  // The item id goes on from the check's; the record is complete, so it opens like any row.
  EXPECT_EQ(app->email_grid->row_meta(0), "E2");
  const EmailRecord* record = app->items.record(app->items.ref("E2"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->account, second.account().email);
  EXPECT_EQ(record->_acc_data.imap_port, second.account().imap_port);
  EXPECT_TRUE(record->is_new);
  EXPECT_EQ(record->folder_or_inbox(), "INBOX");

  EXPECT_EQ(app->status_var.value(), "📬 1 new email(s) for " + second.account().email);
  ASSERT_EQ(notifier->requests.size(), 2u);  // the check's, then the arrival's
  EXPECT_EQ(notifier->requests[1].title, "📬 Corvantis: 1 New Email(s)!");
  EXPECT_EQ(notifier->requests[1].message, "Fresh arrival");
  EXPECT_EQ(dialogs->shown.size(), boxes);  // no box for an arrival
  // Read while the watch is still on, so the arrival must already be in the file and not wait for
  // the untick.
  const std::string seen = dir.read(SEEN_FILE).toStdString();
  EXPECT_NE(seen.find("fresh@test"), std::string::npos);

  // Its account's row flashes green for four seconds.
  ASSERT_TRUE(wait_until([&] { return !changes.empty() && changes.back().first == plain; }));
  // Exactly one change to green and one back; a repaint in between would make a third entry and
  // fail.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].first, qcolor(THEME.success_bg));
  // Measured between the due times of the two queued tasks, so a slow event loop does not lengthen
  // it. Due times of 1000 and 5000 give 4000, which passes; 5900 would give 4900, just over the
  // limit.
  const qint64 lasted = changes[1].second - changes[0].second;
  EXPECT_GE(lasted, 4000 - 50);
  EXPECT_LT(lasted, 4000 + 900);

  click_box();
  EXPECT_FALSE(box()->isChecked());
  EXPECT_EQ(app->status_var.value(), "👁 Stopped watching.");
}

TEST_F(WatchAppFixture, ATickWithoutAccountsToWatchSaysWhyAndGoesOff) {
  DovecotMailbox mailbox;
  Account disabled = mailbox.account();
  disabled.enabled = "no";
  const struct {
    const char* name;
    std::vector<Account> accounts;
    bool ticked;
    QString text;
  } CASES[] = {
      {"nothing ticked",
       {mailbox.account()},
       false,
       "Check ✔ the accounts you want to fetch emails from."},
      {"all disabled", {disabled}, true, "All selected accounts are disabled."},
  };
  // Each round relies on the box being off at its start, since a click toggles it: a box left on
  // by the first case would be unticked by the second.
  for (const auto& c : CASES) {
    set_accounts(c.accounts, c.ticked);
    dialogs->shown.clear();
    const QString status = app->status_var.value();
    click_box();
    ASSERT_EQ(dialogs->shown.size(), 1u) << c.name;
    EXPECT_EQ(dialogs->shown[0].title, "Info") << c.name;
    EXPECT_EQ(dialogs->shown[0].text, c.text) << c.name;
    EXPECT_FALSE(box()->isChecked()) << c.name;
    EXPECT_EQ(app->status_var.value(), status) << c.name;
  }
}

TEST_F(WatchAppFixture, ARefusedLoginStopsThatAccountsWatch) {
  DovecotMailbox good, bad;
  Account refused = bad.account();
  refused.password = "not the password";
  set_accounts({good.account(), refused});
  click_box();
  const QString stopped = "👁 Stopped watching " + refused.email + ": ";
  // Searches the collected texts, as the other account's messages may already have replaced this
  // one on the status line.
  ASSERT_TRUE(wait_until([&] { return statuses.filter(stopped).size() == 1; }));
  EXPECT_TRUE(statuses.filter(stopped).first().contains("Authentication failed"))
      << statuses.join('\n');
  // The other account goes on.
  ASSERT_TRUE(wait_until([&] { return app->watch().open_folders() == 1; }));
  // An open folder alone does not show that the watch still works, so a message is sent through
  // it.
  good.add("INBOX", DovecotMailbox::message("still watched", "still@test"));
  ASSERT_TRUE(wait_until([&] { return app->email_grid->num_rows() == 1; }));
  EXPECT_EQ(app->email_grid->rows_data(0).subject, "still watched");
}

TEST_F(WatchAppFixture, ALostServerFlashesRedAndSaysWhenItTriesAgain) {
  // A port that nobody listens on any more.
  QTcpServer gone;
  // Port 0 lets the system pick a free port. Its number must be read before close(), after which
  // serverPort() returns 0.
  ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
  DovecotMailbox mailbox;
  Account account = mailbox.account();
  account.imap_port = QString::number(gone.serverPort());
  gone.close();
  set_accounts({account});
  click_box();
  const QString lost = "👁 Lost " + account.email + ": ";
  ASSERT_TRUE(wait_until([&] { return !statuses.filter(lost).isEmpty(); }));
  // Looks at the first loss only, so later attempts do not affect the expected delay.
  EXPECT_TRUE(statuses.filter(lost).first().endsWith(" — retrying in 10 s")) << statuses.join('\n');
  // Read with no wait of its own, so the row must already be red when the status text is seen.
  EXPECT_EQ(account_colour(0), qcolor(THEME.error_bg));
}
