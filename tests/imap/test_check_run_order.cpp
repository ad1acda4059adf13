// SPDX-License-Identifier: GPL-3.0-or-later
// The check run reads its accounts at once and shows them in account order: what the screen
// gets must not depend on which server answers first, and a server that does not answer must
// not hold back the reading of the others. Scripted servers hold their answers until the test
// lets them go, so each order is forced, not hoped for.
#include "CheckRun.h"
#include "ScriptedServer.h"
#include "UiTaskQueue.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <set>

namespace {

#define REQUIRE_TESTENV() \
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv"

constexpr int ACCOUNTS = 4;
constexpr int REFUSING = 1;  // this account's server refuses the login
constexpr quint64 RUN = 7;   // the run's number, which its flashes carry for their resets

// Every call the run makes on the screen, in order. The colour resets are left out: they are
// due seconds later, so their order follows the clock, not the run.
class RecordingReceiver : public CheckRunReceiver {
 public:
  QStringList calls;
  std::set<quint64> flash_runs;  // the runs that the flashes name
  void set_progress(double value) override {
    calls << QStringLiteral("progress %1").arg(value, 0, 'f', 1);
  }
  void set_status(const QString& text) override { calls << "status " + text; }
  void clear_list() override { calls << "clear"; }
  void add_batch(const std::vector<EmailRecord>& records) override {
    QStringList shown;
    for (const EmailRecord& r : records)
      shown << r.account + ": " + r.subject + (r.is_new ? " (new)" : "") +
                   (r.is_unread ? " (unread)" : "");
    calls << "batch " + shown.join(" | ");
  }
  void set_last_checked(quint64 row, const QString&) override {
    calls << QStringLiteral("stamp %1").arg(row);
  }
  void highlight_row(quint64 row, bool success, quint64 run) override {
    calls << QStringLiteral("flash %1 %2").arg(row).arg(success ? "green" : "red");
    flash_runs.insert(run);
  }
  void reset_row_color(quint64, quint64) override {}
  void seen_store_done(const SeenStore&, const std::optional<QString>& error) override {
    calls << (error ? "seen not saved" : "seen saved");
  }
  void save_accounts() override { calls << "save accounts"; }
  void run_finished() override { calls << "finished"; }
  void send_notification(int count, const std::vector<EmailRecord>&) override {
    calls << QStringLiteral("notify %1").arg(count);
  }
  void reset_progress(quint64) override {}
};

QString address(int i) { return QStringLiteral("a%1@x").arg(i); }

QString fetch_answer(const QString& subject) {
  const QString msg = "Subject: " + subject + "\r\nMessage-ID: <" + subject + ">\r\n\r\nbody\r\n";
  return QStringLiteral("S: * 1 FETCH (BODY[] {%1}\r\n%2)").arg(msg.size()).arg(msg);
}

// One account's session: LOGIN alone, then SELECT with SEARCH, SEARCH UNSEEN with the FETCH.
// `first` comes before the greeting ("H" holds the server until released).
QStringList script(int i, const QStringList& first = {}) {
  QStringList s = first;
  s << "S: * OK [CAPABILITY IMAP4rev1] ready"
    << "C: A0001 LOGIN " + address(i) + " \"p\"";
  if (i == REFUSING) return s << "S: A0001 NO [AUTHENTICATIONFAILED] wrong password";
  return s << "S: A0001 OK logged in"
           << "C: A0002 SELECT INBOX"
           << "C: A0003 SEARCH ALL"
           << "S: * 1 EXISTS"
           << "S: A0002 OK [READ-WRITE] selected"
           << "S: * SEARCH 1"
           << "S: A0003 OK"
           << "C: A0004 SEARCH UNSEEN"
           << "C: A0005 FETCH 1 (BODY.PEEK[])"
           << "S: * SEARCH 1"
           << "S: A0004 OK" << fetch_answer(QStringLiteral("message %1").arg(i)) << "S: A0005 OK"
           << "C: A0006 LOGOUT"
           << "S: * BYE"
           << "S: A0006 OK";
}

// The run's screen calls when every account is read; the account rows are 10, 11, ...
const QStringList EXPECTED = {
    "clear",
    "progress 0.0",
    "progress 0.0",
    "status ⏳ Checking 1/4: a0@x...",
    "batch a0@x: message 0 (new) (unread)",
    "stamp 10",
    "flash 10 green",
    "status ⏳ 1 email(s) so far · 1 unread · 1 new...",
    "progress 25.0",
    "status ⏳ Checking 2/4: a1@x...",
    "batch a1@x: ❌ Error: [AUTHENTICATIONFAILED] wrong password",
    "flash 11 red",
    "progress 50.0",
    "status ⏳ Checking 3/4: a2@x...",
    "batch a2@x: message 2 (new) (unread)",
    "stamp 12",
    "flash 12 green",
    "status ⏳ 2 email(s) so far · 2 unread · 2 new...",
    "progress 75.0",
    "status ⏳ Checking 4/4: a3@x...",
    "batch a3@x: message 3 (new) (unread)",
    "stamp 13",
    "flash 13 green",
    "status ⏳ 3 email(s) so far · 3 unread · 3 new...",
    "seen saved",
    "save accounts",
    "progress 100.0",
    "status ✅ 3 email(s) · 3 unread · 3 new — Double-click to open",
    "finished",
    "notify 3",
};

struct CheckOrderFixture : testing::Test {
  QTemporaryDir dir;
  // Each run has its own queue: the timed posts of one never reach the next one's record.
  std::unique_ptr<UiTaskQueue> queue;
  RecordingReceiver receiver;
  std::vector<std::unique_ptr<ScriptedServer>> servers;

  void SetUp() override { REQUIRE_TESTENV(); }

  // Starts a run of one account per server. Its waits are long: a reader stuck on one
  // server must show here as the others not being read, not as a time-out.
  void start() {
    queue = std::make_unique<UiTaskQueue>();
    receiver.calls.clear();
    CheckRun::Job job;
    for (int i = 0; i < int(servers.size()); ++i) {
      Account a = DEFAULTS;
      a.email = address(i);
      a.password = "p";
      a.imap_server = "localhost";
      a.imap_port = QString::number(servers[std::size_t(i)]->port());
      job.accounts.push_back({quint64(10 + i), a});
    }
    job.mode = "last_n";
    job.seen_file = dir.filePath("seen_emails.json");
    job.run = RUN;
    ImapSettings imap;
    imap.extra_ca_certificates = QSslCertificate::fromPath(qEnvironmentVariable("TEST_CA_FILE"));
    imap.idle_timeout_ms = 60000;
    CheckRun::start(std::move(job), imap, queue->poster(), &receiver);
  }
  bool batches_shown() const {
    return std::any_of(receiver.calls.begin(), receiver.calls.end(),
                       [](const QString& call) { return call.startsWith("batch "); });
  }
  void wait_for_end() {
    EXPECT_TRUE(wait_until([&] { return receiver.calls.contains("notify 3"); }, 30000))
        << receiver.calls.join('\n');
  }
};

}  // namespace

// Servers answer only once the one after (or before) them is done: the screen gets the same
// calls either way, in account order.
TEST_F(CheckOrderFixture, AccountsAnsweringInReverseOrderAreShownAsInOrder) {
  for (const bool reverse : {true, false}) {
    SCOPED_TRACE(reverse ? "answering last account first" : "answering in order");
    servers.clear();
    for (int i = 0; i < ACCOUNTS; ++i)
      servers.push_back(std::make_unique<ScriptedServer>(script(i, {"H"})));
    start();
    for (int k = 0; k < ACCOUNTS; ++k) {
      ScriptedServer& server = *servers[std::size_t(reverse ? ACCOUNTS - 1 - k : k)];
      server.release();
      ASSERT_TRUE(wait_until([&] { return server.finished(); }, 20000))
          << "an account was not read while the ones before it waited";
      // Nothing of a later account shows before the first is in.
      if (reverse && k < ACCOUNTS - 1) {
        EXPECT_FALSE(batches_shown());
      }
    }
    wait_for_end();
    EXPECT_EQ(receiver.calls, EXPECTED);
    EXPECT_EQ(receiver.flash_runs, std::set<quint64>{RUN});
    for (const auto& server : servers) EXPECT_EQ(server->problems(), QStringList{});
  }
}

// The first server greets and then says nothing: the others are read meanwhile, and shown
// once the first account has its error row.
TEST_F(CheckOrderFixture, ASilentFirstAccountDoesNotHoldBackTheReadingOfTheOthers) {
  servers.push_back(std::make_unique<ScriptedServer>(
      QStringList{"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0001 LOGIN a0@x \"p\"", "W"}));
  for (int i = 1; i < ACCOUNTS; ++i) servers.push_back(std::make_unique<ScriptedServer>(script(i)));
  start();
  for (int i = 1; i < ACCOUNTS; ++i) {
    ASSERT_TRUE(wait_until([&] { return servers[std::size_t(i)]->finished(); }, 20000))
        << "account " << i << " was not read while the first was silent";
  }
  EXPECT_FALSE(batches_shown());

  // Once the silent server has the login (its "W" reached), it goes away: the first account
  // fails waiting for the answer. (Gone sooner, the client's write of LOGIN would fail instead.)
  ASSERT_TRUE(wait_until([&] { return servers.front()->finished(); }));
  servers.front().reset();
  EXPECT_TRUE(wait_until([&] { return receiver.calls.contains("notify 2"); }, 30000))
      << receiver.calls.join('\n');
  // The first account's row is now an error row, and the counts lose its message.
  const QStringList calls = receiver.calls;
  ASSERT_GE(calls.size(), 6);
  EXPECT_EQ(calls[4], "batch a0@x: ❌ Error: the connection to the IMAP server was lost");
  EXPECT_EQ(calls[5], "flash 10 red");
  EXPECT_EQ(calls.last(), "notify 2");
  EXPECT_EQ(calls.filter("batch ").size(), ACCOUNTS);
}
