// SPDX-License-Identifier: GPL-3.0-or-later
// One watched folder's dialogue, byte for byte, against scripted servers: IDLE and polling,
// what "UID FETCH n:*" gives back, the spam probe, lost connections, a new UIDVALIDITY, a
// refused login, and a reconnection asked for from outside.
#include "MailboxReader.h"
#include "ScriptedServer.h"
#include "TestMailbox.h"
#include "UiTaskQueue.h"
#include "Wait.h"
#include "WatchedFolder.h"

#include <gtest/gtest.h>

namespace {

Account account(quint16 port) {
  Account a = DEFAULTS;
  a.email = "u@x";
  a.password = "p w";
  a.imap_server = "localhost";
  a.imap_port = QString::number(port);
  return a;
}

// Short waits, so the tests see renewals, polls and retries soon; the retry series keeps its
// announced seconds.
WatchTimings quick() {
  WatchTimings t;
  t.poll_interval_ms = 50;
  t.idle_renew_ms = 60 * 60 * 1000;
  t.slice_ms = 20;
  t.ms_per_retry_s = 1;
  t.steady_ms = 0;
  return t;
}

// One message's line in the answer to "UID FETCH n:* (UID FLAGS)".
QString listed(int number, int uid, const QString& flags = {}) {
  return QStringLiteral("S: * %1 FETCH (UID %2 FLAGS (%3))").arg(number).arg(uid).arg(flags);
}

// The lines of one message in a FETCH answer.
QStringList fetched(int number, int uid, const QString& flags, const QString& subject) {
  const QByteArray raw = TestMailbox::message(subject, subject + "@test");
  return {QStringLiteral("S: * %1 FETCH (UID %2 FLAGS (%3) BODY[] {%4}")
              .arg(number)
              .arg(uid)
              .arg(flags)
              .arg(raw.size()),
          "R: " + QString::fromUtf8(raw), "S: )"};
}

// Greeting and login of a server with IDLE, then EXAMINE of `folder` with the given state.
QStringList opening(int exists, int validity, int next, const QString& folder = "INBOX",
                    const QString& capabilities = "IMAP4rev1 IDLE") {
  return {"S: * OK [CAPABILITY " + capabilities + "] ready",
          "C: A0001 LOGIN u@x \"p w\"",
          "S: A0001 OK [CAPABILITY " + capabilities + "] in",
          "C: A0002 EXAMINE " + folder,
          QStringLiteral("S: * %1 EXISTS").arg(exists),
          QStringLiteral("S: * OK [UIDVALIDITY %1] ok").arg(validity),
          QStringLiteral("S: * OK [UIDNEXT %1] ok").arg(next),
          "S: A0002 OK [READ-ONLY] examined"};
}

// What the folder's thread posts, in order, on the UI thread.
class Recorder : public WatchReceiver {
 public:
  struct Call {
    enum Kind { Arrivals, Lost, Refused, Ended } kind;
    QStringList subjects;  // of arrivals, in the order posted
    QStringList folders;
    std::vector<bool> unread;
    QString error;
    int retry_s = 0;
  };
  std::vector<Call> calls;

  int opened = 0;
  void watch_opened(quint64) override { ++opened; }
  void watch_arrivals(quint64, const std::vector<EmailRecord>& records) override {
    Call call{Call::Arrivals, {}, {}, {}, {}, 0};
    for (const EmailRecord& r : records) {
      call.subjects << r.subject;
      call.folders << r.folder_or_inbox();
      call.unread.push_back(r.is_unread);
    }
    calls.push_back(call);
  }
  void watch_lost(quint64, const QString& error, int retry_s) override {
    calls.push_back({Call::Lost, {}, {}, {}, error, retry_s});
  }
  void watch_refused(quint64, const QString& error) override {
    calls.push_back({Call::Refused, {}, {}, {}, error, 0});
  }
  void watch_ended(quint64) override { calls.push_back({Call::Ended, {}, {}, {}, {}, 0}); }
  std::size_t count(Call::Kind kind) const {
    return std::size_t(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.kind == kind; }));
  }
  QStringList arrived() const {
    QStringList subjects;
    for (const Call& c : calls) subjects += c.subjects;
    return subjects;
  }
};

struct WatchFixture : testing::Test {
  Recorder recorder;
  UiTaskQueue queue;  // after the recorder: goes first, and with it every task naming it
  std::shared_ptr<WatchControl> control = std::make_shared<WatchControl>();

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv";
  }
  void TearDown() override {
    control->stop();
    // The thread ends once its server has gone; nothing of it may outlive the test.
    EXPECT_TRUE(wait_until([] { return WatchedFolder::running() == 0; }));
  }
  void watch(const ScriptedServer& server, WatchTimings timings = quick(), bool spam = false,
             bool unread_only = false) {
    WatchedFolder::start({1, account(server.port()), spam, unread_only}, TestMailbox::settings(),
                         timings, queue.poster(), &recorder, control);
  }
};

}  // namespace

// An EXISTS during IDLE: DONE, the new UIDs listed, their bodies fetched, IDLE again.
// "UID FETCH 5:*" names the highest UID also when it is below 5: that message is no arrival.
class IdleArrivals : public WatchFixture, public testing::WithParamInterface<bool> {};

TEST_P(IdleArrivals, AnExistsFetchesFromUidNextOn) {
  const bool unread_only = GetParam();
  QStringList script = opening(4, 7, 5);
  script += {"C: A0003 IDLE",
             "S: + idling",
             "S: * 5 EXISTS",
             "C: DONE",
             "S: A0003 OK done",
             "C: A0004 UID FETCH 5:* (UID FLAGS)",
             listed(4, 4, "\\Seen"),
             "S: A0004 OK listed",
             "C: A0005 IDLE",
             "S: + idling",
             "S: * 6 EXISTS",
             "S: * 2 FETCH (FLAGS (\\Seen))",
             "C: DONE",
             "S: A0005 OK done",
             "C: A0006 UID FETCH 5:* (UID FLAGS)",
             listed(5, 5),
             listed(6, 6, "\\Seen \\Recent"),
             "S: A0006 OK listed"};
  if (unread_only) {
    script += "C: A0007 UID FETCH 5 (FLAGS BODY.PEEK[])";
    script += fetched(5, 5, "", "fifth");
  } else {
    script += "C: A0007 UID FETCH 5,6 (FLAGS BODY.PEEK[])";
    script += fetched(5, 5, "", "fifth") + fetched(6, 6, "\\Seen \\Recent", "sixth");
  }
  script += {"S: A0007 OK fetched", "C: A0008 IDLE", "S: + idling", "W"};
  ScriptedServer server(script);
  watch(server, quick(), false, unread_only);

  ASSERT_TRUE(wait_until([&] { return server.finished() && !recorder.calls.empty(); }));
  EXPECT_EQ(server.problems(), QStringList());
  ASSERT_EQ(recorder.calls.size(), 1u);
  const Recorder::Call& call = recorder.calls[0];
  ASSERT_EQ(call.kind, Recorder::Call::Arrivals);
  // Newest first; one another client has read is left out when only unread ones are wanted.
  if (unread_only) {
    EXPECT_EQ(call.subjects, QStringList({"fifth"}));
  } else {
    EXPECT_EQ(call.subjects, QStringList({"sixth", "fifth"}));
    EXPECT_EQ(call.unread, std::vector<bool>({false, true}));
  }
  EXPECT_EQ(call.folders.first(), "INBOX");
}

INSTANTIATE_TEST_SUITE_P(, IdleArrivals, testing::Bool(),
                         [](const auto& info) { return info.param ? "UnreadOnly" : "All"; });

// News of the folder inside a fetch's answer is fetched before the next IDLE: the server will
// not tell it again.
TEST_F(WatchFixture, GrowthToldDuringAFetchIsFetchedToo) {
  QStringList script = opening(4, 7, 5);
  script += {"C: A0003 IDLE", "S: + idling",        "S: * 5 EXISTS",
             "C: DONE",       "S: A0003 OK done",   "C: A0004 UID FETCH 5:* (UID FLAGS)",
             listed(5, 5),    "S: A0004 OK listed", "C: A0005 UID FETCH 5 (FLAGS BODY.PEEK[])"};
  script += fetched(5, 5, "", "fifth");
  script += {"S: * 6 EXISTS", "S: A0005 OK fetched", "C: A0006 UID FETCH 6:* (UID FLAGS)",
             listed(6, 6),    "S: A0006 OK listed",  "C: A0007 UID FETCH 6 (FLAGS BODY.PEEK[])"};
  script += fetched(6, 6, "", "sixth");
  script += {"S: A0007 OK fetched", "C: A0008 IDLE", "S: + idling", "W"};
  ScriptedServer server(script);
  watch(server);
  ASSERT_TRUE(wait_until([&] { return server.finished() && recorder.calls.size() == 2; }));
  EXPECT_EQ(server.problems(), QStringList());
  EXPECT_EQ(recorder.arrived(), QStringList({"fifth", "sixth"}));
}

TEST_F(WatchFixture, IdleIsRenewedBeforeServersDropIt) {
  QStringList script = opening(0, 7, 1);
  script += {"C: A0003 IDLE", "S: + idling", "C: DONE", "S: A0003 OK done",
             "C: A0004 IDLE", "S: + idling", "W"};
  ScriptedServer server(script);
  WatchTimings timings = quick();
  timings.idle_renew_ms = 200;
  watch(server, timings);
  ASSERT_TRUE(wait_until([&] { return server.finished(); }));
  EXPECT_EQ(server.problems(), QStringList());
  EXPECT_TRUE(recorder.calls.empty());
}

// Without IDLE: NOOP at intervals; unticking ends the session with LOGOUT.
TEST_F(WatchFixture, WithoutIdleNoopFindsArrivalsAndAStopLogsOut) {
  QStringList script = opening(4, 7, 5, "INBOX", "IMAP4rev1");
  script += {"C: A0003 NOOP", "S: A0003 OK nothing", "C: A0004 NOOP",
             "S: * 5 EXISTS", "S: A0004 OK noop",    "C: A0005 UID FETCH 5:* (UID FLAGS)",
             listed(5, 5),    "S: A0005 OK listed",  "C: A0006 UID FETCH 5 (FLAGS BODY.PEEK[])"};
  script += fetched(5, 5, "", "polled");
  script += {"S: A0006 OK fetched", "C: A0007 NOOP",  "H", "S: A0007 OK nothing", "C: A0008 LOGOUT",
             "S: * BYE bye",        "S: A0008 OK out"};
  ScriptedServer server(script);
  watch(server);
  ASSERT_TRUE(wait_until([&] { return !recorder.calls.empty() && server.holding(); }));
  EXPECT_EQ(recorder.arrived(), QStringList({"polled"}));
  control->stop();
  server.release();
  EXPECT_TRUE(server.closed_with_close_notify());
  EXPECT_TRUE(server.finished());
  EXPECT_EQ(server.problems(), QStringList());
}

// A server that names IDLE but refuses it is polled instead.
TEST_F(WatchFixture, ARefusedIdleFallsBackToPolling) {
  QStringList script = opening(4, 7, 5);
  script +=
      {"C: A0003 IDLE", "S: A0003 NO not for you", "C: A0004 NOOP",
       "S: * 5 EXISTS", "S: A0004 OK noop",        "C: A0005 UID FETCH 5:* (UID FLAGS)",
       listed(5, 5),    "S: A0005 OK listed",      "C: A0006 UID FETCH 5 (FLAGS BODY.PEEK[])"};
  script += fetched(5, 5, "", "polled");
  script += {"S: A0006 OK fetched", "C: A0007 NOOP", "W"};
  ScriptedServer server(script);
  watch(server);
  ASSERT_TRUE(wait_until([&] { return server.finished() && !recorder.calls.empty(); }));
  EXPECT_EQ(server.problems(), QStringList());
  EXPECT_EQ(recorder.arrived(), QStringList({"polled"}));
}

// The spam probe's candidates, all in one go, and their answers: the first OK wins.
static QStringList spam_probe(const QString& found) {
  QStringList script = {"S: * OK [CAPABILITY IMAP4rev1 IDLE] ready", "C: A0001 LOGIN u@x \"p w\"",
                        "S: A0001 OK [CAPABILITY IMAP4rev1 IDLE] in"};
  const QStringList& names = MailboxReader::SPAM_CANDIDATES;
  for (int i = 0; i < names.size(); ++i)
    script << QStringLiteral("C: A%1 EXAMINE %2")
                  .arg(i + 2, 4, 10, QLatin1Char('0'))
                  .arg(QString(ImapSession::astring(names[i], "folder")));
  for (int i = 0; i < names.size(); ++i)
    script << QStringLiteral("S: A%1 %2 x")
                  .arg(i + 2, 4, 10, QLatin1Char('0'))
                  .arg(names[i] == found ? "OK" : "NO");
  return script;
}

// The spam folder the probe finds is watched, read-only, and its arrivals carry its name.
TEST_F(WatchFixture, TheSpamFolderIsFoundByTheProbe) {
  QStringList script = spam_probe("Junk");
  script += {"C: A0016 EXAMINE Junk",
             "S: * 0 EXISTS",
             "S: * OK [UIDVALIDITY 3] ok",
             "S: * OK [UIDNEXT 1] ok",
             "S: A0016 OK [READ-ONLY] examined",
             "C: A0017 IDLE",
             "S: + idling",
             "S: * 1 EXISTS",
             "C: DONE",
             "S: A0017 OK done",
             "C: A0018 UID FETCH 1:* (UID FLAGS)",
             listed(1, 1),
             "S: A0018 OK listed",
             "C: A0019 UID FETCH 1 (FLAGS BODY.PEEK[])"};
  script += fetched(1, 1, "", "spammy");
  script += {"S: A0019 OK fetched", "C: A0020 IDLE", "S: + idling", "W"};
  ScriptedServer server(script);
  watch(server, quick(), /*spam=*/true);
  ASSERT_TRUE(wait_until([&] { return server.finished() && !recorder.calls.empty(); }));
  EXPECT_EQ(server.problems(), QStringList());
  ASSERT_EQ(recorder.count(Recorder::Call::Arrivals), 1u);
  EXPECT_EQ(recorder.calls[0].subjects, QStringList({"spammy"}));
  EXPECT_EQ(recorder.calls[0].folders, QStringList({"Junk"}));
}

// Without a spam folder the spam watch ends after LOGOUT, saying so.
TEST_F(WatchFixture, WithoutASpamFolderTheSpamWatchEnds) {
  QStringList script = spam_probe("none");
  script += {"C: A0016 LOGOUT", "S: * BYE bye", "S: A0016 OK out"};
  ScriptedServer server(script);
  watch(server, quick(), /*spam=*/true);
  ASSERT_TRUE(wait_until([&] { return !recorder.calls.empty(); }));
  EXPECT_TRUE(server.finished());
  EXPECT_EQ(server.problems(), QStringList());
  EXPECT_EQ(recorder.calls[0].kind, Recorder::Call::Ended);
}

// A lost connection is tried again; what arrived meanwhile comes from the UIDNEXT known before,
// each message once. A new UIDVALIDITY starts afresh: the folder's messages are not announced.
TEST_F(WatchFixture, AfterALossWhatArrivedMeanwhileComesOnceAndANewUidValidityStartsAfresh) {
  QStringList first = opening(4, 7, 5);
  first += {"C: A0003 IDLE", "S: + idling", "X"};
  QStringList second = opening(6, 7, 7);
  second += {"C: A0003 UID FETCH 5:* (UID FLAGS)", listed(5, 5), listed(6, 6), "S: A0003 OK listed",
             "C: A0004 UID FETCH 5,6 (FLAGS BODY.PEEK[])"};
  second += fetched(5, 5, "", "five") + fetched(6, 6, "", "six");
  second += {"S: A0004 OK fetched", "C: A0005 IDLE", "S: + idling", "X"};
  QStringList third = opening(2, 8, 3);
  third += {"C: A0003 IDLE", "S: + idling",        "S: * 3 EXISTS",
            "C: DONE",       "S: A0003 OK done",   "C: A0004 UID FETCH 3:* (UID FLAGS)",
            listed(3, 3),    "S: A0004 OK listed", "C: A0005 UID FETCH 3 (FLAGS BODY.PEEK[])"};
  third += fetched(3, 3, "", "three");
  third += {"S: A0005 OK fetched", "C: A0006 IDLE", "S: + idling", "W"};
  ScriptedServer server(first);
  server.then(second);
  server.then(third);
  watch(server);

  ASSERT_TRUE(wait_until([&] { return recorder.count(Recorder::Call::Arrivals) == 2; }));
  EXPECT_EQ(server.problems(), QStringList());
  ASSERT_EQ(recorder.calls.size(), 4u);
  EXPECT_EQ(recorder.calls[0].kind, Recorder::Call::Lost);
  EXPECT_EQ(recorder.calls[0].retry_s, 10);
  EXPECT_EQ(recorder.calls[1].subjects, QStringList({"six", "five"}));
  EXPECT_EQ(recorder.calls[2].kind, Recorder::Call::Lost);
  EXPECT_EQ(recorder.calls[2].retry_s, 10);  // it had worked in between: the series restarts
  EXPECT_EQ(recorder.calls[3].subjects, QStringList({"three"}));
  EXPECT_EQ(server.connections(), 3);
}

// A session that fails soon after it opened does not start the series afresh: a server that
// drops every session is not asked every 10 s.
TEST_F(WatchFixture, ASessionLostSoonAfterOpeningGoesOnWithTheSeries) {
  QStringList script = opening(4, 7, 5);
  script += {"C: A0003 IDLE", "S: + idling", "X"};
  ScriptedServer server(script);
  server.then(script);
  WatchTimings timings = quick();
  timings.steady_ms = 60 * 60 * 1000;
  watch(server, timings);
  ASSERT_TRUE(wait_until([&] { return recorder.count(Recorder::Call::Lost) == 2; }));
  EXPECT_EQ(recorder.calls[0].retry_s, 10);
  EXPECT_EQ(recorder.calls[1].retry_s, 20);
}

// Tries after losses wait 10 s, then twice as long each time, at most 5 minutes.
TEST_F(WatchFixture, TriesBackOffToFiveMinutes) {
  ScriptedServer server({"S: * BYE busy", "X"});
  for (int i = 0; i < 6; ++i) server.then({"S: * BYE busy", "X"});
  watch(server);
  ASSERT_TRUE(wait_until([&] { return recorder.count(Recorder::Call::Lost) >= 7; }));
  control->stop();
  std::vector<int> waits;
  for (std::size_t i = 0; i < 7; ++i) waits.push_back(recorder.calls[i].retry_s);
  EXPECT_EQ(waits, std::vector<int>({10, 20, 40, 80, 160, 300, 300}));
  EXPECT_TRUE(recorder.calls[0].error.contains("greeting")) << recorder.calls[0].error;
}

// A wrong password ends the watch; a server that cannot take a login just now (RFC 5530's
// UNAVAILABLE, while its authentication service restarts) is tried again later.
TEST_F(WatchFixture, ARefusedLoginEndsTheWatchATemporaryOneIsTriedAgain) {
  const QString refused = "[AUTHENTICATIONFAILED] Authentication failed.";
  const QString busy = "[UNAVAILABLE] Temporary authentication failure.";
  const QStringList login = {"S: * OK [CAPABILITY IMAP4rev1 IDLE] ready",
                             "C: A0001 LOGIN u@x \"p w\""};
  ScriptedServer server(login + QStringList{"S: A0001 NO " + busy});
  server.then(login + QStringList{"S: A0001 NO " + refused});
  watch(server);
  ASSERT_TRUE(wait_until([&] { return recorder.count(Recorder::Call::Refused) == 1; }));
  EXPECT_EQ(server.problems(), QStringList());
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].kind, Recorder::Call::Lost);
  EXPECT_EQ(recorder.calls[0].error, busy);
  EXPECT_EQ(recorder.calls[1].error, refused);
}

// The network is back, or the machine woke: the watch connects again at once, while idling
// (without waiting for an answer on the old connection) and while waiting to try again.
TEST_F(WatchFixture, AReconnectionAskedForComesAtOnce) {
  QStringList first = opening(4, 7, 5);
  first += {"C: A0003 IDLE", "S: + idling"};
  QStringList third = opening(4, 7, 5);
  third += {"C: A0003 IDLE", "S: + idling", "W"};
  ScriptedServer server(first);
  server.then({"S: * BYE busy", "X"});
  server.then(third);
  WatchTimings timings = quick();
  timings.ms_per_retry_s = 60 * 1000;  // a retry would come after ten minutes
  watch(server, timings);

  ASSERT_TRUE(wait_until([&] { return server.finished(); }));
  control->reconnect();
  ASSERT_TRUE(wait_until([&] { return recorder.count(Recorder::Call::Lost) == 1; }));
  EXPECT_EQ(recorder.calls[0].retry_s, 10);
  control->reconnect();
  ASSERT_TRUE(wait_until([&] { return server.connections() == 3 && server.finished(); }));
  EXPECT_EQ(server.problems(), QStringList());
  EXPECT_EQ(recorder.calls.size(), 1u);  // a reconnection asked for is no loss
}
