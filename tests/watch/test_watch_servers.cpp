// SPDX-License-Identifier: GPL-3.0-or-later
// Watching for new mail, from the "Watch for New Mail" box to the list, against the servers of
// the test environment. The program reaches each server through a proxy of the test's own,
// which shows what goes over the wire (an IDLE under way, a LOGOUT) and can make the server go
// away and come back without touching the server the other tests share.
#include "CorvantisApp.h"
#include "ImapTlsProxy.h"
#include "MailServers.h"
#include "MainToolbar.h"
#include "MemoryCredentialStore.h"
#include "OptionsBar.h"
#include "RecordingDialogs.h"
#include "TempWorkDir.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <map>

namespace {

class RecordingNotifier : public Notifier {
 public:
  struct Request {
    QString title, message;
  };
  std::vector<Request> requests;
  void notify(const QString&, const QString& title, const QString& message, int) override {
    requests.push_back({title, message});
  }
};

// A row of the message list and the message behind it.
struct Listed {
  QString account, subject, folder, message_id;
};

QString id_of(const QString& id) { return '<' + id + '>'; }

struct WatchFixture : testing::Test {
  TempWorkDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::unique_ptr<ImapTlsProxy> proxy;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<CorvantisApp> app;
  QStringList statuses;
  QPropertyNotifier status_seen;

  // The program, reaching `server` through the proxy.
  void start(MailServer server, WatchTimings timings = {}) {
    proxy = std::make_unique<ImapTlsProxy>(server_port(server));
    root = std::make_unique<QWidget>();
    root->resize(1400, 900);
    app = std::make_unique<CorvantisApp>(root.get(),
                                         AppServices{std::make_shared<MemoryCredentialStore>(),
                                                     dialogs,
                                                     notifier,
                                                     TestMailbox::settings(),
                                                     {},
                                                     timings});
    status_seen = app->status_var.addNotifier([this] { statuses << app->status_var.value(); });
    root->show();
  }
  void TearDown() override {
    if (!app) return;
    // The watches end with their LOGOUT before the program does.
    proxy->let_through();
    if (watch_box()->isChecked()) QTest::mouseClick(watch_box(), Qt::LeftButton);
    EXPECT_TRUE(wait_until([&] { return proxy->open() == 0 && !app->check_running(); }));
    status_seen = {};
    app.reset();
    root.reset();
    proxy.reset();
  }

  static quint16 server_port(MailServer server) {
    const QByteArray name = server == MailServer::Dovecot
                                ? QByteArray("IMAPS_PORT")
                                : QByteArray(server_name(server)).toUpper() + "_IMAPS_PORT";
    return quint16(qEnvironmentVariableIntValue(name.constData()));
  }
  Account through_proxy(const TestMailbox& box) const {
    Account a = box.account();
    a.imap_port = QString::number(proxy->port());
    return a;
  }
  void set_accounts(const std::vector<Account>& ticked, const std::vector<Account>& unticked = {}) {
    std::vector<Account> all;
    for (Account a : ticked) {
      a.select = true;
      all.push_back(a);
    }
    for (Account a : unticked) {
      a.select = false;
      all.push_back(a);
    }
    app->grid->load_accounts(all);
  }

  QCheckBox* watch_box() const { return app->options_bar()->watch_box(); }
  // Ticks "Watch for New Mail" as a user does, and waits until each of the `folders` is idling:
  // what arrives from then on is new.
  void watch(int folders) {
    QTest::mouseClick(watch_box(), Qt::LeftButton);
    ASSERT_TRUE(watch_box()->isChecked());
    ASSERT_TRUE(wait_until([&] { return proxy->idling() == folders; }))
        << proxy->idling() << " of " << folders << " folders idling";
  }

  std::vector<Listed> listed() const {
    std::vector<Listed> rows;
    for (int r = 0; r < app->email_grid->num_rows(); ++r) {
      const EmailListRow& row = app->email_grid->rows_data(r);
      const EmailRecord* record = app->items.record(app->items.ref(app->email_grid->row_meta(r)));
      rows.push_back({row.account, row.subject, record ? record->folder_or_inbox() : QString(),
                      record ? record->message_id : QString()});
    }
    return rows;
  }
  int times_listed(const QString& id) const {
    const auto rows = listed();
    return int(std::count_if(rows.begin(), rows.end(),
                             [&](const Listed& r) { return r.message_id == id_of(id); }));
  }
  bool all_listed(const QStringList& ids) const {
    return std::all_of(ids.begin(), ids.end(),
                       [&](const QString& id) { return times_listed(id) > 0; });
  }
  // How often each subject was named by the desktop notifications.
  std::map<QString, int> notified_subjects() const {
    std::map<QString, int> named;
    for (const auto& request : notifier->requests)
      for (const QString& subject : request.message.split('\n')) ++named[subject];
    return named;
  }
  // The users that logged in through the proxy.
  QStringList logged_in() const {
    QStringList users;
    for (const ImapTlsProxy::Connection& c : proxy->connections())
      for (const QByteArray& line : c.from_client) {
        const QByteArrayList words = line.split(' ');
        if (words.size() > 2 && words[1].compare("LOGIN", Qt::CaseInsensitive) == 0)
          users << QString::fromUtf8(words[2]);
      }
    return users;
  }
};

// The cases that run on every server.
struct WatchOn : WatchFixture, testing::WithParamInterface<MailServer> {
  void SetUp() override {
    REQUIRE_MAIL_SERVER(GetParam());
    start(GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(, WatchOn, testing::ValuesIn(MAIL_SERVERS), mail_server_case_name);

}  // namespace

// Cyrus and Courier tell an idling client at their own poll (every second in the test
// environment), Dovecot at once.
TEST_P(WatchOn, ArrivalsInTheInboxAndTheSpamFolderAreListedOnTopAndAnnounced) {
  const auto box = mailbox_on(GetParam()), other = mailbox_on(GetParam());
  const QString junk = box->spam_folder();
  box->make_folder(junk);
  box->add("INBOX", TestMailbox::message("there before", "old@test"));
  set_accounts({through_proxy(*box)}, {through_proxy(*other)});
  QTest::mouseClick(app->options_bar()->check_spam_box(), Qt::LeftButton);
  watch(2);
  const QString address = box->account().email;
  EXPECT_EQ(statuses.last(), "👁 Watching 1 account(s) for new mail");

  other->add("INBOX", TestMailbox::message("to the unticked account", "other@test"));
  box->add("INBOX", TestMailbox::message("hello watcher", "w1@test"));
  ASSERT_TRUE(wait_until([&] { return times_listed("w1@test") > 0; }));
  auto rows = listed();
  ASSERT_EQ(rows.size(), 1u) << "neither the message there before nor the unticked account's";
  EXPECT_EQ(rows[0].account, address);
  EXPECT_EQ(rows[0].subject, "hello watcher");
  EXPECT_EQ(statuses.last(), "📬 1 new email(s) for " + address);
  ASSERT_EQ(notifier->requests.size(), 1u);
  EXPECT_EQ(notifier->requests[0].title, "📬 Corvantis: 1 New Email(s)!");
  EXPECT_EQ(notifier->requests[0].message, "hello watcher");

  box->add(junk, TestMailbox::message("junk offer", "w2@test"));
  ASSERT_TRUE(wait_until([&] { return times_listed("w2@test") > 0; }));
  rows = listed();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].subject, "[Junk] junk offer");
  EXPECT_EQ(rows[0].folder, junk);
  EXPECT_EQ(rows[1].subject, "hello watcher");
  EXPECT_EQ(statuses.last(), "📬 1 new email(s) for " + address);
  ASSERT_EQ(notifier->requests.size(), 2u);
  EXPECT_EQ(notifier->requests[1].message, "junk offer");

  EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown[0].text;
  // The unticked account was never even logged in to.
  EXPECT_EQ(logged_in(), (QStringList{address, address}));
}

// A check run while messages keep arriving: the run owns the list, arrivals wait for its end,
// and no message is listed twice or left out.
TEST_P(WatchOn, ACheckRunDuringArrivalsListsEveryMessageOnce) {
  std::vector<std::unique_ptr<TestMailbox>> boxes;
  std::vector<Account> accounts;
  for (int i = 0; i < 3; ++i) {
    boxes.push_back(mailbox_on(GetParam()));
    accounts.push_back(through_proxy(*boxes.back()));
  }
  set_accounts(accounts);
  watch(3);
  QStringList ids;
  const auto deliver = [&](std::size_t to) {
    const QString id = QStringLiteral("m%1@test").arg(ids.size());
    boxes[to]->add("INBOX", TestMailbox::message(id, id));
    ids << id;
  };
  for (std::size_t i = 0; i < boxes.size(); ++i) deliver(i);
  ASSERT_TRUE(wait_until([&] { return all_listed(ids); }));

  // Arrivals just before the run, which the watches and the run both find, and on each step
  // of the run the screen shows.
  for (std::size_t i = 0; i < boxes.size(); ++i) deliver(i);
  QTest::mouseClick(app->toolbar()->button(QStringLiteral("📬 Check Emails")), Qt::LeftButton);
  ASSERT_TRUE(app->check_running());
  for (std::size_t during = 0; app->check_running() && during < 12; ++during) {
    const qsizetype shown = statuses.size();
    deliver(during % boxes.size());
    ASSERT_TRUE(
        wait_until([&] { return statuses.size() > shown || !app->check_running(); }, 90000));
  }
  ASSERT_TRUE(wait_until([&] { return !app->check_running(); }, 90000));
  for (std::size_t i = 0; i < boxes.size(); ++i) deliver(i);
  ASSERT_TRUE(wait_until([&] { return all_listed(ids); }))
      << "listed " << listed().size() << " of " << ids.size();

  std::map<std::tuple<QString, QString, QString>, int> rows;
  for (const Listed& row : listed()) ++rows[{row.account, row.folder, row.message_id}];
  for (const auto& [key, times] : rows)
    EXPECT_EQ(times, 1) << std::get<2>(key) << " of " << std::get<0>(key);
  EXPECT_EQ(rows.size(), std::size_t(ids.size()));
  // Each is announced once, by the run or by a watch.
  int announced = 0;
  for (const auto& request : notifier->requests) {
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("^📬 Corvantis: (\\d+) New Email\\(s\\)!$"))
            .match(request.title);
    ASSERT_TRUE(count.hasMatch()) << request.title;
    announced += count.captured(1).toInt();
  }
  EXPECT_EQ(announced, ids.size());
}

// Unticking ends every watch with LOGOUT: the server sees each session end.
TEST_P(WatchOn, UntickingLogsEveryWatchOut) {
  const auto box = mailbox_on(GetParam()), other = mailbox_on(GetParam());
  for (TestMailbox* b : {box.get(), other.get()}) b->make_folder(b->spam_folder());
  set_accounts({through_proxy(*box), through_proxy(*other)});
  QTest::mouseClick(app->options_bar()->check_spam_box(), Qt::LeftButton);
  watch(4);

  QTest::mouseClick(watch_box(), Qt::LeftButton);
  EXPECT_EQ(statuses.last(), "👁 Stopped watching.");
  ASSERT_TRUE(wait_until([&] { return proxy->open() == 0; }));
  const auto connections = proxy->connections();
  ASSERT_EQ(connections.size(), 4u);
  for (const ImapTlsProxy::Connection& c : connections) {
    // IDLE ended with DONE, then LOGOUT, which the server answered before it closed.
    ASSERT_GE(c.from_client.size(), 2);
    EXPECT_EQ(c.from_client[c.from_client.size() - 2], QByteArray("DONE"));
    const QByteArrayList logout = c.from_client.last().split(' ');
    ASSERT_EQ(logout.size(), 2) << c.from_client.last().toStdString();
    EXPECT_EQ(logout[1], QByteArray("LOGOUT"));
    EXPECT_TRUE(c.from_server.last().startsWith(logout[0] + " OK"))
        << c.from_server.last().toStdString();
  }
  if (GetParam() != MailServer::Dovecot) return;
  // Dovecot itself holds no session of theirs any more.
  for (const TestMailbox* b : {box.get(), other.get()}) {
    const QString user = b->account().email;
    EXPECT_TRUE(wait_until([&] {
      QProcess who;
      who.start("doveadm", {"-c", qEnvironmentVariable("DOVECOT_CONF"), "who", user});
      return who.waitForFinished(30000) && who.exitCode() == 0 &&
             !QString::fromUtf8(who.readAllStandardOutput()).contains(user);
    })) << user;
  }
}

// The server goes away and comes back three times while messages are delivered: before the
// outage, during it, and after it. Every message is listed and announced once.
TEST_F(WatchFixture, AServerThatGoesAwayAndComesBackMissesNothingAndRepeatsNothing) {
  REQUIRE_MAIL_SERVER(MailServer::Dovecot);
  WatchTimings quick;
  quick.ms_per_retry_s = 20;  // "retrying in 10 s" waits 200 ms
  quick.steady_ms = 0;        // back in, a session counts as working at once
  start(MailServer::Dovecot, quick);
  DovecotMailbox box;
  set_accounts({through_proxy(box)});
  watch(1);
  const QString address = box.account().email;
  QStringList ids;
  const auto deliver = [&] {
    const QString id = QStringLiteral("r%1@test").arg(ids.size());
    box.add("INBOX", TestMailbox::message(id, id));
    ids << id;
  };
  const auto losses = [&] {
    return statuses.filter(QStringLiteral("👁 Lost %1: ").arg(address)).size();
  };

  for (int round = 0; round < 3; ++round) {
    deliver();
    deliver();
    ASSERT_TRUE(wait_until([&] { return all_listed(ids); })) << round;
    const qsizetype lost_before = losses();
    const int refused_before = proxy->refused();
    proxy->cut();
    ASSERT_TRUE(wait_until([&] { return losses() > lost_before; })) << round;
    deliver();
    deliver();
    // Two tries refused while the server is away.
    ASSERT_TRUE(wait_until([&] { return proxy->refused() >= refused_before + 2; })) << round;
    proxy->let_through();
    ASSERT_TRUE(wait_until([&] { return proxy->idling() == 1; })) << round;
    deliver();
  }
  ASSERT_TRUE(wait_until([&] { return all_listed(ids); }))
      << "listed " << listed().size() << " of " << ids.size();
  EXPECT_EQ(listed().size(), std::size_t(ids.size()));
  for (const QString& id : ids) {
    EXPECT_EQ(times_listed(id), 1) << id;
    EXPECT_EQ(notified_subjects()[id], 1) << id;
  }

  // Each outage: lost after 10 s, then tries at 20 s, 40 s ...; back in, the series starts
  // again.
  const QRegularExpression lost(QStringLiteral("^👁 Lost %1: .+ — retrying in (\\d+) s$")
                                    .arg(QRegularExpression::escape(address)));
  QList<int> waits;
  for (const QString& status : statuses)
    if (const auto match = lost.match(status); match.hasMatch()) waits << match.captured(1).toInt();
  ASSERT_EQ(waits.size(), losses()) << statuses.join('\n');
  EXPECT_EQ(waits.count(10), 3) << statuses.join('\n');
  for (qsizetype i = 1; i < waits.size(); ++i)
    if (waits[i] != 10) {
      EXPECT_EQ(waits[i], std::min(waits[i - 1] * 2, 300)) << i;
    }
  EXPECT_TRUE(dialogs->shown.empty());
}
