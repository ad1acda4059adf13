// SPDX-License-Identifier: GPL-3.0-or-later
// The IMAP session and the reader against a scripted server, for faults Dovecot won't make.
#include "MailboxReader.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

#define REQUIRE_TESTENV() \
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv"

const QStringList LOGIN = {
    "S: * OK ready",    "C: A0001 CAPABILITY",        "S: * CAPABILITY IMAP4rev1 AUTH=PLAIN",
    "S: A0001 OK done", "C: A0002 LOGIN u@x \"p w\"", "S: A0002 OK logged in",
};

// Generous limits: a scripted server may be slow to answer on a loaded machine.
ImapSettings settings() {
  ImapSettings s;
  s.extra_ca_certificates = QSslCertificate::fromPath(qEnvironmentVariable("TEST_CA_FILE"));
  s.connect_timeout_ms = 30000;
  s.idle_timeout_ms = 30000;
  return s;
}

// For the tests of the silence limit itself, against a server that never answers.
ImapSettings short_silence() {
  ImapSettings s = settings();
  s.idle_timeout_ms = 1000;
  return s;
}

Account account(quint16 port, const QString& host = QStringLiteral("localhost")) {
  Account a = DEFAULTS;
  a.email = "u@x";
  a.password = "p w";
  a.imap_server = host;
  a.imap_port = QString::number(port);
  return a;
}

QString failure_of(ScriptedServer& server, const QString& host = QStringLiteral("localhost"),
                   int num = 5, const ImapSettings& limits = settings()) {
  try {
    MailboxReader(limits).fetch_emails(account(server.port(), host), num);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

QByteArray fetch_answer(int n, const QByteArray& subject) {
  const QByteArray msg =
      "Subject: " + subject + "\r\nMessage-ID: <" + subject + ">\r\n\r\nbody\r\n";
  return "* " + QByteArray::number(n) + " FETCH (BODY[] {" + QByteArray::number(msg.size()) +
         "}\r\n" + msg + ")";
}

// The script line "S: * SEARCH first first+1 ... last".
QString search_answer(quint64 first, quint64 last) {
  QByteArray line = "S: * SEARCH";
  line.reserve(qsizetype(last - first + 1) * 11 + 16);
  for (quint64 i = first; i <= last; ++i) line += ' ' + QByteArray::number(i);
  return QString::fromLatin1(line);
}

// Logs in, selects INBOX with `select` as its untagged answers, and answers SEARCH ALL with
// `search` (untagged lines); `rest` follows.
QStringList search_script(const QStringList& select, const QStringList& search,
                          const QStringList& rest) {
  return QStringList(LOGIN) << "C: A0003 SELECT INBOX" << select
                            << "S: A0003 OK [READ-WRITE] selected"
                            << "C: A0004 SEARCH ALL" << search << "S: A0004 OK" << rest;
}

}  // namespace

TEST(ImapFakeServer, GreetingAndCapabilityMustBeRight) {
  REQUIRE_TESTENV();
  {
    ScriptedServer server({"S: * PREAUTH already in", "W"});
    EXPECT_TRUE(failure_of(server).startsWith("the server's greeting is not OK"))
        << failure_of(server).toStdString();
  }
  {
    ScriptedServer server(
        {"S: * OK ready", "C: A0001 CAPABILITY", "S: * CAPABILITY SMTP", "S: A0001 OK", "W"});
    EXPECT_EQ(failure_of(server), "the server does not speak IMAP4rev1");
  }
}

// LOGIN goes alone; then the commands that need no earlier answer go together, in this
// order: the spam probe, the inbox's SELECT and search; then SEARCH UNSEEN with the FETCHes.
// The server answers nothing before it has read a whole group, so a client waiting in between
// fails here; and like Courier's login it drops whatever came with LOGIN, so a client sending
// anything behind LOGIN waits for answers that never come.
TEST(ImapFakeServer, PipelinedCommandsGoInTheirWireOrder) {
  REQUIRE_TESTENV();
  // The greeting carries the capabilities: no CAPABILITY command. The login's answer names
  // LOGINDISABLED, as Cyrus's does although the login worked: it changes nothing.
  QStringList script = {"S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready",
                        "C: A0001 LOGIN u@x \"p w\"", "D",
                        "S: A0001 OK [CAPABILITY IMAP4rev1 LOGINDISABLED UIDPLUS] logged in"};
  const QStringList probes = {"[Gmail]/Spam",    "Junk",           "Spam",       "\"Bulk Mail\"",
                              "\"Junk E-mail\"", "\"Junk Email\"", "INBOX.Spam", "INBOX.Junk",
                              "INBOX.spam",      "INBOX.junk",     "promotions", "Promotions",
                              "updates",         "Updates"};
  for (int i = 0; i < probes.size(); ++i)
    script << QStringLiteral("C: A%1 EXAMINE %2").arg(i + 2, 4, 10, QChar('0')).arg(probes[i]);
  script << "C: A0016 SELECT INBOX"
         << "C: A0017 SEARCH ALL"
         << "S: A0002 NO no such folder";
  // Both "Junk" and "Spam" open: the first in the candidates' order wins.
  script << "S: * 4 EXISTS"
         << "S: A0003 OK [READ-ONLY] Junk"
         << "S: * 7 EXISTS"
         << "S: A0004 OK [READ-ONLY] Spam";
  for (int i = 5; i <= 15; ++i)
    script << QStringLiteral("S: A%1 NO no such folder").arg(i, 4, 10, QChar('0'));
  script << "S: * 2 EXISTS"
         << "S: A0016 OK [READ-WRITE] selected"
         << "S: * SEARCH 1 2"
         << "S: A0017 OK"
         << "C: A0018 SEARCH UNSEEN"
         << "C: A0019 FETCH 2 (BODY.PEEK[])"
         << "C: A0020 FETCH 1 (BODY.PEEK[])"
         // The unread search's line comes out of step, after a FETCH's.
         << "S: " + QString::fromLatin1(fetch_answer(2, "two")) << "S: * SEARCH 2"
         << "S: A0018 OK"
         << "S: A0019 OK"
         << "S: " + QString::fromLatin1(fetch_answer(1, "one")) << "S: A0020 OK"
         << "C: A0021 SELECT Junk"
         << "C: A0022 SEARCH ALL"
         << "S: * 1 EXISTS"
         << "S: A0021 OK [READ-WRITE] selected"
         << "S: * SEARCH 1"
         << "S: A0022 OK"
         << "C: A0023 SEARCH UNSEEN"
         << "C: A0024 FETCH 1 (BODY.PEEK[])"
         << "S: * SEARCH"
         << "S: A0023 OK"
         << "S: " + QString::fromLatin1(fetch_answer(1, "junk")) << "S: A0024 OK"
         << "C: A0025 LOGOUT"
         << "S: * BYE"
         << "S: A0025 OK";
  ScriptedServer server(script);
  const auto records =
      MailboxReader(settings()).fetch_emails(account(server.port()), 5, false, /*check_spam=*/true);
  EXPECT_EQ(server.problems(), QStringList{});
  ASSERT_EQ(records.size(), 3u);
  const std::vector<std::tuple<QString, QString, bool>> expected = {
      {"two", "INBOX", true}, {"one", "INBOX", false}, {"junk", "Junk", false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(records[i].subject, std::get<0>(expected[i]));
    EXPECT_EQ(records[i].folder, std::get<1>(expected[i]));
    EXPECT_EQ(records[i].is_unread, std::get<2>(expected[i])) << i;
  }
}

// Nothing goes behind LOGIN: a refused login fails with the server's own text, and nothing
// else was sent (Courier counts each such command as a protocol violation); after an accepted
// one, a refused SELECT leaves its search unread.
TEST(ImapFakeServer, NothingGoesBehindTheLogin) {
  REQUIRE_TESTENV();
  const QStringList login = {"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0001 LOGIN u@x \"p w\""};
  {
    ScriptedServer server(QStringList(login) << "S: A0001 NO [AUTHENTICATIONFAILED] wrong password"
                                             << "W");
    EXPECT_EQ(failure_of(server), "[AUTHENTICATIONFAILED] wrong password");
    EXPECT_EQ(server.rest_after_close(), QByteArray());
  }
  {
    ScriptedServer server(QStringList(login) << "S: A0001 OK"
                                             << "C: A0002 SELECT INBOX"
                                             << "C: A0003 SEARCH ALL"
                                             << "S: A0002 NO [NONEXISTENT] no inbox"
                                             << "S: A0003 BAD no mailbox selected"
                                             << "C: A0004 LOGOUT"
                                             << "S: A0004 OK");
    EXPECT_EQ(failure_of(server), "");
    EXPECT_EQ(server.problems(), QStringList{});
  }
  {
    // A greeting whose capabilities lack IMAP4rev1 does not settle it: the client asks.
    ScriptedServer server({"S: * OK [CAPABILITY SASL-IR] ready", "C: A0001 CAPABILITY",
                           "S: * CAPABILITY SMTP", "S: A0001 OK", "W"});
    EXPECT_EQ(failure_of(server), "the server does not speak IMAP4rev1");
  }
}

// Each answer to the commands that went together counts as it would alone: a refusal that
// fails the reading fails it at once, without waiting for the answers to the rest.
TEST(ImapFakeServer, EachPipelinedAnswerCountsAsItWouldAlone) {
  REQUIRE_TESTENV();
  const QStringList sent = {"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0001 LOGIN u@x \"p w\""};
  const QStringList logged_in = {"S: A0001 OK", "C: A0002 SELECT INBOX", "C: A0003 SEARCH ALL"};
  const QStringList selected = QStringList(logged_in) << "S: * 2 EXISTS"
                                                      << "S: A0002 OK [READ-WRITE] ok"
                                                      << "S: * SEARCH 1 2"
                                                      << "S: A0003 OK"
                                                      << "C: A0004 SEARCH UNSEEN"
                                                      << "C: A0005 FETCH 2 (BODY.PEEK[])"
                                                      << "C: A0006 FETCH 1 (BODY.PEEK[])";
  const QString two = "S: " + QString::fromLatin1(fetch_answer(2, "two"));
  const QString one = "S: " + QString::fromLatin1(fetch_answer(1, "one"));
  const QStringList logout = {"C: A0007 LOGOUT", "S: * BYE", "S: A0007 OK"};
  struct Case {
    const char* what;
    QStringList answers;
    QString failure;  // empty: the reading gives two records
    int unread = 0;
  };
  const std::vector<Case> cases = {
      {"a refused login, the rest unanswered",
       {"S: A0001 NO [AUTHENTICATIONFAILED] nope", "W"},
       "[AUTHENTICATIONFAILED] nope"},
      {"the connection lost after the login", QStringList(logged_in) << "X",
       "the connection to the IMAP server was lost"},
      {"a refused unread search: nothing unread",
       QStringList(selected) << "S: A0004 NO not now" << two << "S: A0005 OK" << one
                             << "S: A0006 OK" << logout,
       ""},
      {"an unread search answered in two lines",
       QStringList(selected) << "S: * SEARCH 1"
                             << "S: * SEARCH 2"
                             << "S: A0004 OK" << two << "S: A0005 OK" << one << "S: A0006 OK"
                             << logout,
       "", 2},
      {"a search line after the unread search's answer",
       QStringList(selected) << "S: A0004 OK"
                             << "S: * SEARCH 2" << two << "S: A0005 OK" << one << "S: A0006 OK"
                             << logout,
       "", 0},
      {"two unread lines listing more than the folder holds",
       QStringList(selected) << "S: * SEARCH 1 2"
                             << "S: * SEARCH 1 2"
                             << "S: A0004 OK" << two << "S: A0005 OK" << one << "S: A0006 OK"
                             << "W",
       "the IMAP server's SEARCH answer lists 4 messages of a folder of 2"},
      {"a bad unread search, the FETCHes unanswered",
       QStringList(selected) << "S: A0004 BAD what"
                             << "W",
       "SEARCH failed: what"},
      {"a bad FETCH",
       QStringList(selected) << "S: A0004 OK" << two << "S: A0005 OK"
                             << "S: A0006 BAD no"
                             << "W",
       "FETCH failed: no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(QStringList(sent) << c.answers);
    try {
      const auto records = MailboxReader(settings()).fetch_emails(account(server.port()), 5);
      EXPECT_EQ(c.failure, "");
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].subject, "two");
      EXPECT_EQ(int(records[0].is_unread) + int(records[1].is_unread), c.unread);
    } catch (const ImapError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), c.failure);
    }
  }
}

TEST(ImapFakeServer, NoToOneFetchLeavesOnlyThatMessageOut) {
  REQUIRE_TESTENV();
  QStringList script = LOGIN;
  script << "C: A0003 SELECT INBOX"
         << "S: A0003 OK [READ-WRITE] selected"
         << "C: A0004 SEARCH ALL"
         << "S: * SEARCH 1 2 3"
         << "S: A0004 OK"
         << "C: A0005 SEARCH UNSEEN"
         << "S: * SEARCH 2"
         << "S: A0005 OK"
         << "C: A0006 FETCH 3 (BODY.PEEK[])"
         << "C: A0007 FETCH 2 (BODY.PEEK[])"
         << "C: A0008 FETCH 1 (BODY.PEEK[])"
         << "S: " + QString::fromLatin1(fetch_answer(3, "three")) << "S: A0006 OK"
         << "S: A0007 NO [UNAVAILABLE] gone"
         << "S: " + QString::fromLatin1(fetch_answer(1, "one")) << "S: A0008 OK"
         << "C: A0009 LOGOUT"
         << "S: * BYE"
         << "S: A0009 OK";
  ScriptedServer server(script);
  const auto records = MailboxReader(settings()).fetch_emails(account(server.port()), 5);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].subject, "three");
  EXPECT_EQ(records[1].subject, "one");
  EXPECT_FALSE(records[0].is_unread);
  EXPECT_EQ(server.problems(), QStringList{});
}

TEST(ImapFakeServer, ReadOnlyInboxIsSkippedAndBadSearchFails) {
  REQUIRE_TESTENV();
  {
    QStringList script = LOGIN;
    script << "C: A0003 SELECT INBOX"
           << "C: A0004 SEARCH ALL"
           << "S: A0003 OK [READ-ONLY] read only"
           << "S: * SEARCH 1"
           << "S: A0004 OK"
           << "C: A0005 LOGOUT"
           << "S: A0005 OK";
    ScriptedServer server(script);
    EXPECT_TRUE(MailboxReader(settings()).fetch_emails(account(server.port()), 5).empty());
    EXPECT_EQ(server.problems(), QStringList{});
  }
  {
    QStringList script = LOGIN;
    script << "C: A0003 SELECT INBOX"
           << "S: A0003 OK"
           << "C: A0004 SEARCH ALL"
           << "S: A0004 BAD no"
           << "W";
    ScriptedServer server(script);
    EXPECT_EQ(failure_of(server), "SEARCH failed: no");
  }
}

TEST(ImapFakeServer, BrokenAndSilentConnectionsFailTheCall) {
  REQUIRE_TESTENV();
  QStringList base = LOGIN;
  base << "C: A0003 SELECT INBOX"
       << "S: A0003 OK"
       << "C: A0004 SEARCH ALL"
       << "S: * SEARCH 1"
       << "S: A0004 OK"
       << "C: A0005 SEARCH UNSEEN"
       << "S: A0005 OK"
       << "C: A0006 FETCH 1 (BODY.PEEK[])";
  {
    QStringList script = base;
    script << "R: * 1 FETCH (BODY[] {500}\r\nonly part of it"
           << "X";
    ScriptedServer server(script);
    EXPECT_EQ(failure_of(server), "the connection to the IMAP server was lost");
  }
  {
    QStringList script = base;
    script << "W";
    ScriptedServer server(script);
    EXPECT_EQ(failure_of(server, QStringLiteral("localhost"), 5, short_silence()),
              "the IMAP server did not answer within 1 seconds");
  }
}

TEST(ImapFakeServer, CertificatesAreVerified) {
  REQUIRE_TESTENV();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.make("imap.other.test"));
  {
    ScriptedServer server({"S: * OK ready", "W"}, certificates.other_pem(),
                          certificates.other_key());
    const QString error = failure_of(server);
    EXPECT_TRUE(error.contains("host name did not match")) << error.toStdString();
  }
  {
    ScriptedServer server({"S: * OK ready", "W"}, certificates.self_pem(), certificates.self_key());
    const QString error = failure_of(server);
    EXPECT_TRUE(error.startsWith("cannot open a secure connection to localhost"))
        << error.toStdString();
    EXPECT_TRUE(error.contains("self signed") || error.contains("self-signed"))
        << error.toStdString();
  }
}

TEST(ImapFakeServer, SendsLiteralsWithAndWithoutAGoAhead) {
  REQUIRE_TESTENV();
  const QByteArray value = "<\xc3\xa9t\xc3\xa9@x>";  // non-ASCII: cannot be quoted
  {
    QStringList script = LOGIN;
    script << "C: A0003 SEARCH HEADER Message-ID {9}"
           << "S: + go ahead"
           << "C: " + QString::fromUtf8(value) << "S: * SEARCH 4"
           << "S: A0003 OK"
           << "W";
    ScriptedServer server(script);
    ImapSession session(settings());
    session.open(account(server.port()));
    const ImapResult r = session.run_with_literal("SEARCH HEADER Message-ID", value);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.search_numbers(), MessageNumbers{4});
    EXPECT_EQ(server.problems(), QStringList{});
  }
  {
    QStringList script = {
        "S: * OK ready", "C: A0001 CAPABILITY",        "S: * CAPABILITY IMAP4rev1 LITERAL+",
        "S: A0001 OK",   "C: A0002 LOGIN u@x \"p w\"", "S: A0002 OK"};
    script << "C: A0003 SEARCH HEADER Message-ID {9+}"
           << "C: " + QString::fromUtf8(value) << "S: A0003 NO nothing"
           << "W";
    ScriptedServer server(script);
    ImapSession session(settings());
    session.open(account(server.port()));
    EXPECT_EQ(session.run_with_literal("SEARCH HEADER Message-ID", value).status, "NO");
    EXPECT_EQ(server.problems(), QStringList{});
  }
}

// A folder of 300,000 messages: the SEARCH line (2 MB) is longer than any other line may be,
// and the reader still fetches the newest, marks the unread ones and makes up the identifier
// of a message without Message-ID from its number.
TEST(ImapFakeServer, ReadsTheNewestOfAFolderOfThreeHundredThousand) {
  REQUIRE_TESTENV();
  const QByteArray no_id = "Subject: no id\r\n\r\nbody\r\n";
  const QStringList script =
      search_script({"S: * 300000 EXISTS", "S: * 0 RECENT"}, {search_answer(1, 300000)},
                    {"C: A0005 SEARCH UNSEEN", "S: * SEARCH 12 299999", "S: A0005 OK",
                     "C: A0006 FETCH 300000 (BODY.PEEK[])", "C: A0007 FETCH 299999 (BODY.PEEK[])",
                     "C: A0008 FETCH 299998 (BODY.PEEK[])",
                     "S: " + QString::fromLatin1(fetch_answer(300000, "newest")), "S: A0006 OK",
                     "S: * 299999 FETCH (BODY[] {" + QString::number(no_id.size()) + "}\r\n" +
                         QString::fromLatin1(no_id) + ")",
                     "S: A0007 OK", "S: " + QString::fromLatin1(fetch_answer(299998, "third")),
                     "S: A0008 OK", "C: A0009 LOGOUT", "S: * BYE", "S: A0009 OK"});
  ScriptedServer server(script);
  const auto records = MailboxReader(settings()).fetch_emails(account(server.port()), 3);
  EXPECT_EQ(server.problems(), QStringList{});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].subject, "newest");
  EXPECT_EQ(records[1].message_id, "u@x-299999");
  EXPECT_EQ(records[2].subject, "third");
  EXPECT_FALSE(records[0].is_unread);
  EXPECT_TRUE(records[1].is_unread);
  EXPECT_FALSE(records[2].is_unread);
}

// The line limit grows with the folder size the server announces, at SELECT or in a later
// EXISTS, and only so far: a line longer than the announced folder can need fails the call.
TEST(ImapFakeServer, TheLineLimitFollowsTheAnnouncedFolderSize) {
  REQUIRE_TESTENV();
  const QString overlong =
      "the IMAP server's answer cannot be read: the server sent an overlong line";
  struct Case {
    const char* what;
    QStringList select;
    QStringList search;
    QString failure;  // empty: read without failure
  };
  const Case cases[] = {
      {"size announced at SELECT", {"S: * 300000 EXISTS"}, {search_answer(1, 300000)}, ""},
      {"a small folder", {"S: * 10 EXISTS"}, {search_answer(1, 300000)}, overlong},
      {"grown after SELECT",
       {"S: * 10 EXISTS"},
       {"S: * 300000 EXISTS", search_answer(1, 300000)},
       ""},
      {"longer than the folder can need",
       {"S: * 300000 EXISTS"},
       {search_answer(1000000001, 1000300000)},
       overlong},
  };
  for (const Case& c : cases) {
    QStringList rest = {"C: A0005 SEARCH UNSEEN", "S: A0005 OK", "C: A0006 LOGOUT", "S: A0006 OK"};
    if (!c.failure.isEmpty()) rest = QStringList{"W"};
    ScriptedServer server(search_script(c.select, c.search, rest));
    EXPECT_EQ(failure_of(server, QStringLiteral("localhost"), 0), c.failure) << c.what;
    EXPECT_EQ(server.problems(), QStringList{}) << c.what;
  }
}

// A SEARCH answer holding anything but message numbers fails the call with a clear text, and
// nothing of it goes back to the server.
TEST(ImapFakeServer, ASearchAnswerOfAnythingButNumbersFailsTheCall) {
  REQUIRE_TESTENV();
  const struct {
    QString line;
    QString shown;
  } cases[] = {
      {"S: * SEARCH 1 2x 3", "2x"},
      {"S: * SEARCH 1 0", "0"},
      {"S: * SEARCH 3 2)(BODY[]", "2)(BODY[]"},
      {"S: * SEARCH 1 4294967296", "4294967296"},
      {"S: * SEARCH 5 " + QString(30, 'x') + "\x01", QString(20, 'x') + "..."},
      {"S: * SEARCH 1:*", "1:*"},
      {"S: * SEARCH 2,4", "2,4"},
      {"S: * SEARCH *", "*"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(search_script({"S: * 10 EXISTS"}, {c.line}, {"W"}));
    EXPECT_EQ(failure_of(server), "the IMAP server's SEARCH answer holds \"" + c.shown +
                                      "\", which is not a message number");
    EXPECT_EQ(server.problems(), QStringList{}) << c.line;
  }
  // Numbers the folder cannot hold, or more of them than it has: with a large folder's line
  // limit, such an answer would otherwise make millions of FETCH commands.
  const struct {
    QString exists, line, failure;
  } beyond[] = {
      {"S: * 10 EXISTS", "S: * SEARCH 3 11 4",
       "the IMAP server's SEARCH answer names message 11 of a folder of 10"},
      {"S: * 3 EXISTS", "S: * SEARCH 1 1 2 1",
       "the IMAP server's SEARCH answer lists 4 messages of a folder of 3"},
  };
  for (const auto& c : beyond) {
    ScriptedServer server(search_script({c.exists}, {c.line}, {"W"}));
    EXPECT_EQ(failure_of(server), c.failure) << c.line;
    EXPECT_EQ(server.problems(), QStringList{}) << c.line;
  }
}

// A server that keeps a command's answer going without end fails that command with a clear
// text, whether it streams untagged responses, streams literals into one response, announces
// more than a response may hold, or trickles its answer a byte at a time, each byte well within
// the silence limit.
TEST(ImapFakeServer, AnAnswerWithoutEndFailsTheCommand) {
  REQUIRE_TESTENV();
  QStringList trickle = {"R: * 1 FETCH (BODY[] {40}\r\n"};
  for (int i = 0; i < 40; ++i)
    trickle << "P"
            << "R: x";
  const struct {
    const char* what;
    QStringList answer;
    int answer_timeout_ms;  // only the trickle meets it
    qsizetype max_untagged_bytes;
    QString failure;
  } cases[] = {
      {"untagged responses streamed",
       {"R: " + QString("* 1 EXISTS\r\n").repeated(100001)},
       60000,
       qsizetype(1) << 30,
       "the IMAP server sent more than 100000 untagged responses to one command"},
      {"literals streamed into one response",
       {"R: * 1 FETCH (BODY[] {0}\r\n" + QString(" {0}\r\n").repeated(10000)},
       60000,
       qsizetype(1) << 30,
       "the IMAP server's answer cannot be read: the server sent more than 10000 literals in "
       "one response"},
      {"a literal larger than a response may be",
       {"R: * 1 FETCH (BODY[] {268435457}\r\n"},
       60000,
       qsizetype(1) << 30,
       "the IMAP server's answer cannot be read: the server sent a response of more than 256 "
       "MB"},
      {"an answer trickled in", trickle, 2000, qsizetype(1) << 30,
       "the IMAP server did not complete its answer within 2 seconds"},
      {"large untagged responses streamed",
       {"R: " + QString("* 1 FETCH (BODY[] {600}\r\n" + QString(600, 'x') + ")\r\n").repeated(4)},
       60000,
       2000,
       "the IMAP server sent more than 2000 bytes of untagged responses to one command"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(search_script(
        {"S: * 1 EXISTS"}, {"S: * SEARCH 1"},
        QStringList{"C: A0005 SEARCH UNSEEN", "S: A0005 OK", "C: A0006 FETCH 1 (BODY.PEEK[])"}
            << c.answer << "W"));
    ImapSettings limits = settings();
    limits.answer_timeout_ms = c.answer_timeout_ms;
    limits.max_untagged_bytes = c.max_untagged_bytes;
    QString failure;
    try {
      MailboxReader(limits).fetch_emails(account(server.port()), 5);
    } catch (const ImapError& e) {
      failure = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(failure, c.failure) << c.what;
    EXPECT_EQ(server.problems(), QStringList{}) << c.what;
  }
}

// Each command's result is handed over as soon as its tagged answer is in, before later
// commands are answered: the reader decodes a message and lets its raw bytes go while the rest
// of the batch is on its way.
TEST(ImapFakeServer, PipelinedResultsArriveOneByOne) {
  REQUIRE_TESTENV();
  ScriptedServer server(QStringList(LOGIN)
                        << "C: A0003 FETCH 1 (BODY.PEEK[])"
                        << "C: A0004 FETCH 2 (BODY.PEEK[])"
                        << "S: " + QString::fromLatin1(fetch_answer(1, "one")) << "S: A0003 OK"
                        << "W");
  ImapSession session(short_silence());
  session.open(account(server.port()));
  std::vector<std::pair<std::size_t, QByteArray>> taken;
  QString failure;
  try {
    session.run_pipelined_each(
        {"FETCH 1 (BODY.PEEK[])", "FETCH 2 (BODY.PEEK[])"}, 5,
        [&](std::size_t index, ImapResult&& result) {
          taken.emplace_back(
              index, result.status + ' ' + result.untagged.at(0).body_item().value_or("no body"));
        });
  } catch (const ImapError& e) {
    failure = QString::fromUtf8(e.what());
  }
  EXPECT_EQ(failure, "the IMAP server did not answer within 1 seconds");
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].first, 0u);
  EXPECT_TRUE(taken[0].second.startsWith("OK Subject: one\r\n")) << taken[0].second.toStdString();
  EXPECT_EQ(server.problems(), QStringList{});
}

// Since mode decodes each message as its answer comes in: bodies still go to their numbers
// whichever answer brings them, the first body of a number counts, and one that was not asked
// for is left out.
TEST(ImapFakeServer, BodiesAnsweredOutOfStepGoToTheirNumbers) {
  REQUIRE_TESTENV();
  const auto fetched = [](int n, const QByteArray& subject) {
    return "S: " + QString::fromLatin1(fetch_answer(n, subject));
  };
  QStringList script = LOGIN;
  script << "C: A0003 SELECT INBOX"
         << "S: * 4 EXISTS"
         << "S: A0003 OK [READ-WRITE] selected"
         << "C: A0004 SEARCH SINCE 03-May-2024"
         << "S: * SEARCH 1 2 3"
         << "S: A0004 OK"
         << "C: A0005 SEARCH UNSEEN"
         << "S: * SEARCH 2"
         << "S: A0005 OK"
         << "C: A0006 FETCH 3 (BODY.PEEK[])"
         << "C: A0007 FETCH 2 (BODY.PEEK[])"
         << "C: A0008 FETCH 1 (BODY.PEEK[])" << fetched(2, "two") << fetched(4, "not asked for")
         << fetched(3, "three") << "S: A0006 OK" << fetched(2, "two again") << "S: A0007 OK"
         << fetched(1, "one") << "S: A0008 OK"
         << "C: A0009 LOGOUT"
         << "S: * BYE"
         << "S: A0009 OK";
  ScriptedServer server(script);
  const auto records =
      MailboxReader(settings())
          .fetch_emails_since(account(server.port()), QDateTime(QDate(2024, 5, 3), QTime(12, 0)));
  EXPECT_EQ(server.problems(), QStringList{});
  QStringList got;
  for (const EmailRecord& r : records)
    got << r.subject + (r.is_unread ? " unread" : "") + " " + r.message_id;
  EXPECT_EQ(got, (QStringList{"three <three>", "two unread <two>", "one <one>"}));
}

// A tagged answer must say OK, NO or BAD: one that holds the tag alone, or another word, is a
// broken answer of the server and fails the call with its own text, at the login as anywhere.
TEST(ImapFakeServer, ATaggedAnswerWithoutItsStatusFailsTheCall) {
  REQUIRE_TESTENV();
  const QString broken = "the IMAP server's answer cannot be read: ";
  const QStringList selected = {"S: A0002 OK", "C: A0003 SELECT INBOX", "C: A0004 SEARCH ALL",
                                "S: * 1 EXISTS", "S: A0003 OK [READ-WRITE] ok"};
  const struct {
    QStringList answers;
    QString failure;
  } cases[] = {
      {{"S: A0002"}, broken + "\"A0002\" is not an OK, NO or BAD answer"},
      {{"S: A0002 "}, broken + "\"A0002\" is not an OK, NO or BAD answer"},
      {{"S: A0002 MAYBE so"}, broken + "\"A0002 MAYBE so\" is not an OK, NO or BAD answer"},
      {QStringList(selected) << "S: A0004", broken + "\"A0004\" is not an OK, NO or BAD answer"},
      {QStringList(selected) << "S: * SEARCH"
                             << "S: A0004 OK"
                             << "C: A0005 SEARCH UNSEEN"
                             << "S: A0005 " + QString(40, 'x'),
       broken + "\"A0005 " + QString(14, 'x') + "...\" is not an OK, NO or BAD answer"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(QStringList{"S: * OK ready", "C: A0001 CAPABILITY",
                                      "S: * CAPABILITY IMAP4rev1", "S: A0001 OK",
                                      "C: A0002 LOGIN u@x \"p w\""}
                          << c.answers << "W");
    EXPECT_EQ(failure_of(server), c.failure) << c.answers.join(" | ");
  }
}

// Records of noise inside the TLS stream are a TLS failure, reported as one as soon as they come,
// not as a server that went silent.
TEST(ImapFakeServer, NoiseInTheTlsStreamFailsAtOnce) {
  REQUIRE_TESTENV();
  ScriptedServer server(QStringList(LOGIN) << "C: A0003 SELECT INBOX"
                                           << "C: A0004 SEARCH ALL"
                                           << "G: 65536"
                                           << "W");
  ImapSettings patient = settings();
  patient.idle_timeout_ms = 30000;
  QElapsedTimer clock;
  clock.start();
  QString failure;
  try {
    MailboxReader(patient).fetch_emails(account(server.port()), 5);
  } catch (const ImapError& e) {
    failure = QString::fromUtf8(e.what());
  }
  EXPECT_TRUE(failure.startsWith("the TLS connection to the IMAP server failed: "))
      << failure.toStdString();
  EXPECT_LT(clock.elapsed(), patient.idle_timeout_ms / 2);
}
