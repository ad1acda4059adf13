// SPDX-License-Identifier: GPL-3.0-or-later
// The sessions' fuzz targets: every seed and every input that once troubled them runs through
// the same entry point as in the fuzzer, here under the sanitizers of the test build.
#include "MailboxReader.h"
#include "ReplySender.h"
#include "ServerPlayback.h"
#include "SessionFuzzTargets.h"

#include <gtest/gtest.h>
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
