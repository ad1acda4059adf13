// SPDX-License-Identifier: GPL-3.0-or-later
// The sessions' fuzz targets: every seed and every input that once troubled them runs through
// the same entry point as in the fuzzer, here under the sanitizers of the test build.
#include "MailboxReader.h"
#include "ReplySender.h"
#include "ServerPlayback.h"
#include "SessionFuzzTargets.h"
#include "WatchedFolder.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <iostream>

namespace {

Account account() {
  Account a = DEFAULTS;
  a.email = "u@x.test";
  a.password = "p w";
  a.imap_server = a.smtp_server = "mail.x.test";
  a.imap_port = "993";
  a.smtp_port = "587";
  return a;
}

struct WatchPosts final : WatchReceiver {
  void watch_opened(quint64) override { ++opened; }
  void watch_arrivals(quint64, const std::vector<EmailRecord>& records) override {
    for (const EmailRecord& r : records) subjects << r.subject;
  }
  void watch_lost(quint64, const QString& error, int) override { lost << error; }
  void watch_refused(quint64, const QString& error) override { lost << error; }
  void watch_ended(quint64) override { lost << "ended"; }
  int opened = 0;
  QStringList subjects;
  QStringList lost;
};

}  // namespace

// A session runs over the connection the settings give, with no lookup, connection or TLS of
// its own, and reads the played answer to its end: the targets reach the program's work.
TEST(SessionFuzzInputs, SessionsRunOverAGivenConnection) {
  {
    ServerPlayback server(
        "* OK [CAPABILITY IMAP4rev1] ready\r\nA0001 OK in\r\n* 1 EXISTS\r\nA0002 OK [READ-WRITE] "
        "ok\r\n* SEARCH 1\r\nA0003 OK\r\n* SEARCH 1\r\nA0004 OK\r\n* 1 FETCH (BODY[] {33}\r\n"
        "Subject: one\r\nMessage-ID: <1@x>\r\n)\r\nA0005 OK\r\n* BYE\r\nA0006 OK\r\n");
    ImapSettings settings;
    settings.connected_socket = [&server] { return server.connect(); };
    const auto records = MailboxReader(settings).fetch_emails(account(), 5);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].subject, "one");
    EXPECT_EQ(records[0].message_id, "<1@x>");
    EXPECT_TRUE(records[0].is_unread);
  }
  {
    // On the submission port, and still without STARTTLS: the given connection is secured.
    ServerPlayback server(
        "220 mx\r\n250-mx\r\n250 AUTH PLAIN\r\n235 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"
        "250 queued\r\n221 bye\r\n");
    SmtpSettings settings;
    settings.client_name = "client.test";
    settings.connected_socket = [&server] { return server.connect(); };
    ReplyMessage reply;
    reply.from = "u@x.test";
    reply.to = "bo@x.test";
    reply.subject = "Re: hi";
    reply.text = "hello";
    EXPECT_NO_THROW(ReplySender(settings).send(account(), reply, {}));
  }
  {
    // The answer ends where the bytes do.
    ServerPlayback server("* OK ready\r\n");
    ImapSettings settings;
    settings.connected_socket = [&server] { return server.connect(); };
    try {
      MailboxReader(settings).fetch_emails(account(), 5);
      ADD_FAILURE() << "read without an answer";
    } catch (const ImapError& e) {
      EXPECT_STREQ(e.what(), "the connection to the IMAP server was lost");
    }
  }
}

// A watched folder runs over the given connections too: after the first one is lost, the second
// fetches from the UIDNEXT the first knew, newest first, the older UID that "10:*" also
// matches left out; a third connection is asked for only after the retry.
TEST(SessionFuzzInputs, AWatchedFolderRunsOverGivenConnections) {
  // The login's answer names no capabilities: they are asked for before EXAMINE.
  const QByteArray login =
      "* OK [CAPABILITY IMAP4rev1 IDLE] ready\r\nA0001 OK logged in\r\n"
      "* CAPABILITY IMAP4rev1 IDLE\r\nA0002 OK\r\n";
  const QByteArray body = "Subject: eleven\r\n\r\nhi\r\n";
  ServerPlayback first(login +
                       "* 9 EXISTS\r\n* OK [UIDVALIDITY 42] v\r\n* OK [UIDNEXT 10] n\r\n"
                       "A0003 OK [READ-ONLY] examined\r\n+ idling\r\n");
  // The new UIDs with their flags, then their bodies.
  ServerPlayback second(login +
                        "* 11 EXISTS\r\n* OK [UIDVALIDITY 42] v\r\n* OK [UIDNEXT 12] n\r\n"
                        "A0003 OK [READ-ONLY] examined\r\n* 9 FETCH (UID 9 FLAGS ())\r\n"
                        "* 10 FETCH (UID 10 FLAGS ())\r\n* 11 FETCH (UID 11 FLAGS ())\r\n"
                        "A0004 OK\r\n* 10 FETCH (UID 10 BODY[] {16}\r\nSubject: ten\r\n\r\n)\r\n"
                        "* 11 FETCH (UID 11 BODY[] {" +
                        QByteArray::number(body.size()) + "}\r\n" + body + ")\r\nA0005 OK\r\n");
  auto control = std::make_shared<WatchControl>();
  int connections = 0;
  ImapSettings settings;
  settings.connected_socket = [&] {
    if (++connections == 1) return first.connect();
    if (connections == 3) control->stop();
    return second.connect();
  };
  WatchTimings timings;
  timings.ms_per_retry_s = 0;
  UiTaskQueue queue;
  WatchPosts posts;
  WatchedFolder({.id = 1, .account = account()}, settings, timings, queue.poster(), &posts, control)
      .run();
  while (queue.pending() > 0) QCoreApplication::processEvents();
  EXPECT_EQ(connections, 3);
  EXPECT_EQ(posts.opened, 2);
  EXPECT_EQ(posts.subjects, QStringList({"eleven", "ten"}));
  EXPECT_EQ(posts.lost, QStringList(2, "the connection to the IMAP server was lost"));
}

// A fault aborts the program with the name of the file last started.
TEST(SessionFuzzInputs, CorpusAndRegressionsRunClean) {
  for (const QString& target : SessionFuzzTargets::NAMES) {
    int files = 0;
    for (const char* kind : {"corpus", "regressions"}) {
      const QDir dir(QStringLiteral(CORVANTIS_FUZZ_DIR "/%1/%2").arg(kind, target));
      for (const QString& name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        std::cerr << "running " << f.fileName().toStdString() << "\n";
        SessionFuzzTargets::run(target, f.readAll());
        ++files;
      }
    }
    EXPECT_GT(files, 0) << target.toStdString();
  }
}
