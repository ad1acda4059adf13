// SPDX-License-Identifier: GPL-3.0-or-later
// What the deleter says to an IMAP server, byte for byte, against scripted servers: the steps
// of a folder pipelined, and the answers a real server gives rarely.
#include "DovecotMailbox.h"
#include "FolderDeletion.h"
#include "MessageDeleter.h"
#include "ScriptedServer.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <future>

namespace {

// One command and the server's answer to it.
struct Exchange {
  QString command;     // without its tag
  QStringList answer;  // untagged lines ("S: ..." or "R: ..."), then the tagged status text
};

// A script from login to logout: `steps` are sent pipelined (every command of a step before
// any answer) or one exchange at a time. Tags are counted from A0003, after the login.
QStringList script(const QString& login_answer, const std::vector<std::vector<Exchange>>& steps,
                   bool pipelined, const QStringList& after_logout = {"X"}) {
  QStringList lines = {"S: * OK ready", "C: A0001 CAPABILITY",        "S: * CAPABILITY IMAP4rev1",
                       "S: A0001 OK",   "C: A0002 LOGIN u@x \"p w\"", "S: A0002 " + login_answer};
  int tag = 3;
  const auto tagged = [](int t) { return QStringLiteral("A%1").arg(t, 4, 10, QLatin1Char('0')); };
  std::vector<std::vector<Exchange>> all = steps;
  all.push_back({{"LOGOUT", {"S: * BYE", "OK"}}});
  for (const auto& step : all) {
    if (pipelined) {
      for (std::size_t k = 0; k < step.size(); ++k)
        lines << "C: " + tagged(tag + int(k)) + ' ' + step[k].command;
    }
    for (const Exchange& e : step) {
      if (!pipelined) lines << "C: " + tagged(tag) + ' ' + e.command;
      lines << e.answer.mid(0, e.answer.size() - 1) << "S: " + tagged(tag) + ' ' + e.answer.last();
      ++tag;
    }
  }
  return lines + after_logout;
}

Account account_of(const ScriptedServer& server) {
  Account a = DEFAULTS;
  a.email = "u@x";
  a.password = "p w";
  a.imap_server = "localhost";
  a.imap_port = QString::number(server.port());
  return a;
}

EmailRecord message(const QString& subject, const QString& id, const QString& folder = "INBOX") {
  EmailRecord r;
  r.subject = subject;
  r.message_id = id;
  r.folder = folder;
  return r;
}

// For the tables whose stalls a silence limit ends; the scripted servers' other answers must
// come within it, so it leaves a loaded machine a few seconds.
ImapSettings short_limits() {
  ImapSettings s = DovecotMailbox::settings();
  s.idle_timeout_ms = 3000;
  return s;
}

// A FETCH response carrying a message's UID and its Message-ID field as a literal.
QStringList header_of(int number, int uid, const QByteArray& id, bool uid_first = true) {
  const QByteArray field = "Message-ID: " + id + "\r\n\r\n";
  const QString literal = QStringLiteral("BODY[HEADER.FIELDS (MESSAGE-ID)] {%1}").arg(field.size());
  const QString uid_item = QStringLiteral("UID %1").arg(uid);
  if (uid_first)
    return {QStringLiteral("S: * %1 FETCH (%2 %3").arg(number).arg(uid_item, literal),
            "R: " + QString::fromUtf8(field), "S: )"};
  return {QStringLiteral("S: * %1 FETCH (%2").arg(number).arg(literal),
          "R: " + QString::fromUtf8(field), "S:  " + uid_item + ")"};
}

const QString FETCH_ID = QStringLiteral(" (BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
const QString FLAG = QStringLiteral(" +FLAGS.SILENT (\\Deleted)");
const QString UIDPLUS_LOGIN = QStringLiteral("OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in");

}  // namespace

// Every step of a folder goes out together when pipelined; the wire order is the same as
// one command at a time. Of the hits of the searches, only exact Message-IDs are flagged (UID
// 14's field merely contains "<a@x>"), FETCH answers that are not of a hit are ignored (UID 99
// was not found by any search), and only the flagged UIDs are expunged.
TEST(MessageDeleter, FlagsAndExpungesExactlyTheChosenMessagesByUid) {
  if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
  // As Dovecot does, the answers of pipelined searches come before their tagged ends: which
  // search found a UID is not known, only that one did.
  QStringList fields = header_of(2, 12, "<a@x>") + header_of(4, 14, "<a@x>-not") +
                       QStringList{"S: * 9 FETCH (FLAGS (\\Seen))"} + header_of(7, 99, "<a@x>") +
                       header_of(5, 15, "<c@x>", /*uid_first=*/false);
  fields << "OK";
  const std::vector<std::vector<Exchange>> steps = {
      {{"SELECT INBOX", {"S: * 5 EXISTS", "OK [READ-WRITE] done"}}},
      {{"UID SEARCH HEADER Message-ID \"<a@x>\"", {"S: * SEARCH 12 14", "S: * SEARCH 15", "OK"}},
       {"UID SEARCH HEADER Message-ID \"<c@x>\"", {"OK"}}},
      {{"UID FETCH 12,14:15" + FETCH_ID, fields}},
      {{"UID STORE 12" + FLAG, {"OK"}}, {"UID STORE 15" + FLAG, {"OK"}}},
      {{"UID EXPUNGE 12,15", {"S: * 4 EXPUNGE", "S: * 2 EXPUNGE", "OK"}}},
      {{"SELECT Junk", {"S: * 3 EXISTS", "OK"}}},
      {{"UID SEARCH HEADER Message-ID \"<b@x>\"", {"S: * SEARCH 3", "OK"}}},
      {{"UID FETCH 3" + FETCH_ID, header_of(1, 3, "<b@x>") + QStringList{"OK"}}},
      {{"UID STORE 3" + FLAG, {"OK"}}},
      {{"UID EXPUNGE 3", {"OK"}}},
  };
  const std::vector<EmailRecord> records = {message("a", "<a@x>"), message("b", "<b@x>", "Junk"),
                                            message("c", "<c@x>")};
  for (const bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined ? "pipelined" : "one at a time");
    ScriptedServer server(script(UIDPLUS_LOGIN, steps, pipelined));
    std::vector<DeletionItem> items;
    for (const EmailRecord& r : records) items.push_back({"E", r, account_of(server)});
    const DeletionTally tally =
        MessageDeleter(DovecotMailbox::settings(), pipelined).delete_batch(items);
    EXPECT_EQ(server.problems(), QStringList{});
    // The server thread plays its closing "X" after the client has its last answer.
    EXPECT_TRUE(wait_until([&] { return server.finished(); }));
    EXPECT_EQ(tally.deleted, 3);
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.errors, QStringList{});
  }
}

// Answers a real server gives rarely: each fails only its own message, flags nothing that was
// not asked for, and expunges nothing that was not flagged here.
TEST(MessageDeleter, RefusalsAndStallsFailOnlyTheirMessage) {
  if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
  const Exchange select = {"SELECT INBOX", {"S: * 4 EXISTS", "OK"}};
  const Exchange search = {"UID SEARCH HEADER Message-ID \"<a@x>\"", {"S: * SEARCH 7", "OK"}};
  const Exchange fetch = {"UID FETCH 7" + FETCH_ID, header_of(1, 7, "<a@x>") + QStringList{"OK"}};
  const Exchange store = {"UID STORE 7" + FLAG, {"OK"}};
  struct Case {
    const char* name;
    QString login;
    std::vector<std::vector<Exchange>> steps;
    int deleted;
    QStringList errors;
    QStringList after_logout = {"X"};
  };
  const std::vector<Case> cases = {
      {"refused SELECT",
       "OK",
       {{{"SELECT INBOX", {"NO no such folder"}}}},
       0,
       {"a: SELECT INBOX failed: no such folder"}},
      {"read-only SELECT",
       "OK",
       {{{"SELECT INBOX", {"OK [READ-ONLY] done"}}}},
       0,
       {"a: the folder INBOX is read-only"}},
      {"SEARCH BAD",
       "OK",
       {{select}, {{search.command, {"BAD what?"}}}},
       0,
       {"a: SEARCH failed: what?"}},
      {"SEARCH NO", "OK", {{select}, {{search.command, {"NO"}}}}, 0, {"Not found on server: a"}},
      // The hit's field only contains the Message-ID: nothing is flagged.
      {"no exact match",
       "OK",
       {{select}, {search}, {{fetch.command, header_of(1, 7, "<<a@x>>") + QStringList{"OK"}}}},
       0,
       {"Not found on server: a"}},
      {"STORE NO",
       UIDPLUS_LOGIN,
       {{select}, {search}, {fetch}, {{store.command, {"NO denied"}}}},
       0,
       {"a: STORE failed: denied"}},
      {"STORE BAD",
       UIDPLUS_LOGIN,
       {{select}, {search}, {fetch}, {{store.command, {"BAD"}}}},
       0,
       {"a: STORE failed: BAD"}},
      // The login's answer does not tell: the deleter asks, and without UIDPLUS it expunges
      // the whole folder, as it must.
      {"no UIDPLUS",
       "OK",
       {{select},
        {search},
        {fetch},
        {store},
        {{"CAPABILITY", {"S: * CAPABILITY IMAP4rev1 IDLE", "OK"}}},
        {{"EXPUNGE", {"OK"}}}},
       1,
       {}},
      // A failed expunge leaves the flag: the message counts as deleted, as before.
      {"expunge refused",
       UIDPLUS_LOGIN,
       {{select}, {search}, {fetch}, {store}, {{"UID EXPUNGE 7", {"NO busy"}}}},
       1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(script(c.login, c.steps, true, c.after_logout));
    const DeletionTally tally =
        MessageDeleter(short_limits())
            .delete_batch({{"E", message("a", "<a@x>"), account_of(server)}});
    EXPECT_EQ(server.problems(), QStringList{});
    // The server thread plays its closing "X" after the client has its last answer.
    EXPECT_TRUE(wait_until([&] { return server.finished(); }));
    EXPECT_EQ(tally.deleted, c.deleted);
    EXPECT_EQ(tally.failed, 1 - c.deleted);
    EXPECT_EQ(tally.errors, c.errors);
  }
}

// A server that goes silent fails the messages not yet done, each with what the session said.
TEST(MessageDeleter, AStallAndARefusedLogin) {
  if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
  {
    ScriptedServer server(
        {"S: * OK ready", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP4rev1", "S: A0001 OK",
         "C: A0002 LOGIN u@x \"p w\"", "S: A0002 OK", "C: A0003 SELECT INBOX", "S: A0003 OK",
         "C: A0004 UID SEARCH HEADER Message-ID \"<a@x>\"",
         "C: A0005 UID SEARCH HEADER Message-ID \"<b@x>\"", "S: * SEARCH", "S: A0004 OK", "W"});
    const DeletionTally tally =
        MessageDeleter(short_limits())
            .delete_batch({{"E1", message("a", "<a@x>"), account_of(server)},
                           {"E2", message("b", "<b@x>"), account_of(server)},
                           {"E3", message("c", "<c@x>", "Junk"), account_of(server)}});
    EXPECT_EQ(server.problems(), QStringList{});
    const QString silent = "the IMAP server did not answer within 3 seconds";
    EXPECT_EQ(tally.errors,
              QStringList({"Not found on server: a", "b: " + silent, "c: " + silent}));
  }
  // A session refused on an open connection ends with LOGOUT; all of its messages fail.
  const struct {
    const char* name;
    QStringList refusal;
    QString error;
  } refusals[] = {
      {"login",
       {"S: * OK ready", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP4rev1", "S: A0001 OK",
        "C: A0002 LOGIN u@x \"p w\"", "S: A0002 NO [AUTHENTICATIONFAILED] Authentication failed.",
        "C: A0003 LOGOUT"},
       "[AUTHENTICATIONFAILED] Authentication failed."},
      {"greeting",
       {"S: * NO not now", "C: A0001 LOGOUT"},
       "the server's greeting is not OK: * NO not now"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.refusal +
                          QStringList{"S: * BYE", "S: " + c.refusal.last().mid(3, 5) + " OK", "X"});
    const DeletionTally tally =
        MessageDeleter(short_limits())
            .delete_batch({{"E1", message("a", "<a@x>"), account_of(server)},
                           {"E2", message("b", ""), account_of(server)}});
    EXPECT_EQ(server.problems(), QStringList{});
    // The server thread plays its closing "X" after the client has its last answer.
    EXPECT_TRUE(wait_until([&] { return server.finished(); }));
    EXPECT_EQ(tally.failed, 2);
    EXPECT_EQ(tally.errors, QStringList{"Connection to u@x failed: " + c.error});
  }
}

// As Dovecot may, the server puts every search's lines before the first search's end, and
// that first search is refused: the other message's hit still counts.
TEST(MessageDeleter, HitsOfEverySearchCountWhateverItsAnswer) {
  if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
  const std::vector<std::vector<Exchange>> steps = {
      {{"SELECT INBOX", {"OK"}}},
      {{"UID SEARCH HEADER Message-ID \"<a@x>\"", {"S: * SEARCH", "S: * SEARCH 8", "NO"}},
       {"UID SEARCH HEADER Message-ID \"<b@x>\"", {"OK"}}},
      {{"UID FETCH 8" + FETCH_ID, header_of(1, 8, "<b@x>") + QStringList{"OK"}}},
      {{"UID STORE 8" + FLAG, {"OK"}}},
      {{"UID EXPUNGE 8", {"OK"}}}};
  ScriptedServer server(script(UIDPLUS_LOGIN, steps, true));
  const DeletionTally tally =
      MessageDeleter(DovecotMailbox::settings())
          .delete_batch({{"E1", message("a", "<a@x>"), account_of(server)},
                         {"E2", message("b", "<b@x>"), account_of(server)}});
  EXPECT_EQ(server.problems(), QStringList{});
  EXPECT_EQ(tally.deleted, 1);
  EXPECT_EQ(tally.errors, QStringList{"Not found on server: a"});
}

// One address on two servers (a move between providers): each row's message is deleted on
// the server it was read from.
TEST(MessageDeleter, OneAddressOnTwoServersIsTwoMailboxes) {
  if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
  const auto one_message = [](const QString& id, int uid) {
    return std::vector<std::vector<Exchange>>{
        {{"SELECT INBOX", {"OK"}}},
        {{"UID SEARCH HEADER Message-ID \"" + id + '"',
          {QStringLiteral("S: * SEARCH %1").arg(uid), "OK"}}},
        {{QStringLiteral("UID FETCH %1").arg(uid) + FETCH_ID,
          header_of(1, uid, id.toUtf8()) + QStringList{"OK"}}},
        {{QStringLiteral("UID STORE %1").arg(uid) + FLAG, {"OK"}}},
        {{QStringLiteral("UID EXPUNGE %1").arg(uid), {"OK"}}}};
  };
  ScriptedServer old_server(script(UIDPLUS_LOGIN, one_message("<old@x>", 3), true));
  ScriptedServer new_server(script(UIDPLUS_LOGIN, one_message("<new@x>", 8), true));
  const DeletionTally tally =
      MessageDeleter(DovecotMailbox::settings())
          .delete_batch({{"E1", message("old", "<old@x>"), account_of(old_server)},
                         {"E2", message("new", "<new@x>"), account_of(new_server)}});
  EXPECT_EQ(old_server.problems(), QStringList{});
  EXPECT_EQ(new_server.problems(), QStringList{});
  EXPECT_EQ(tally.deleted, 2);
  EXPECT_EQ(tally.errors, QStringList{});
}

// The mailboxes of a batch are worked on at once, and their counts and lines come out in
// group order whichever server answers first. Each scripted server holds its greeting until
// the test lets it go, after the one before (or after) it is done: the order is forced. The
// time limits are long, so a batch stuck on a held server shows as a server not done here,
// not as a failure in the tally.
TEST(MessageDeleter, MailboxesAnsweringInReverseOrderGiveTheTallyOfGroupOrder) {
  if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
  const QString failed_login = "[AUTHENTICATIONFAILED] Authentication failed.";
  // Each group an address of its own: groups of one address take turns.
  QStringList scripts[] = {
      // One message deleted, one not found.
      QStringList{"H"} +
          script(UIDPLUS_LOGIN,
                 {{{"SELECT INBOX", {"S: * 5 EXISTS", "OK [READ-WRITE] done"}}},
                  {{"UID SEARCH HEADER Message-ID \"<a0@x>\"", {"S: * SEARCH 3", "OK"}},
                   {"UID SEARCH HEADER Message-ID \"<b0@x>\"", {"OK"}}},
                  {{"UID FETCH 3" + FETCH_ID, header_of(1, 3, "<a0@x>") + QStringList{"OK"}}},
                  {{"UID STORE 3" + FLAG, {"OK"}}},
                  {{"UID EXPUNGE 3", {"OK"}}}},
                 true),
      // The login is refused: both messages fail under one line.
      {"H", "S: * OK ready", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP4rev1", "S: A0001 OK",
       "C: A0002 LOGIN u@x \"p w\"", "S: A0002 NO " + failed_login, "C: A0003 LOGOUT", "S: * BYE",
       "S: A0003 OK", "X"},
      // A refused search, and a record without Message-ID.
      QStringList{"H"} + script("OK",
                                {{{"SELECT INBOX", {"OK"}}},
                                 {{"UID SEARCH HEADER Message-ID \"<c2@x>\"", {"BAD what?"}}}},
                                true),
  };
  for (std::size_t g = 0; g < std::size(scripts); ++g)
    scripts[g].replaceInStrings("LOGIN u@x ", QStringLiteral("LOGIN u%1@x ").arg(g));
  const DeletionTally expected = {
      .deleted = 1,
      .failed = 6,
      .errors = {"Not found on server: b0", "Connection to u1@x failed: " + failed_login,
                 "c2: SEARCH failed: what?", "No Message-ID for: d2"}};
  ImapSettings limits = DovecotMailbox::settings();
  limits.idle_timeout_ms = 60000;

  for (const bool reverse : {true, false}) {
    SCOPED_TRACE(reverse ? "last mailbox answering first" : "answering in order");
    // Declared before the servers: when a wait fails, the servers go first and end the batch.
    std::future<DeletionTally> batch;
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    for (const QStringList& lines : scripts)
      servers.push_back(std::make_unique<ScriptedServer>(lines));
    const auto at = [&](std::size_t group) {
      Account a = account_of(*servers[group]);
      a.email = QStringLiteral("u%1@x").arg(group);
      return a;
    };
    // Groups in order of first occurrence: 0, 1, 2; an item without account fails alone.
    const std::vector<DeletionItem> items = {
        {"E1", message("a0", "<a0@x>"), at(0)}, {"E2", message("x1", "<x1@x>"), at(1)},
        {"E3", message("c2", "<c2@x>"), at(2)}, {"E4", message("lost", "<l@x>"), std::nullopt},
        {"E5", message("b0", "<b0@x>"), at(0)}, {"E6", message("y1", "<y1@x>"), at(1)},
        {"E7", message("d2", ""), at(2)},
    };
    batch = std::async(std::launch::async,
                       [&limits, items] { return MessageDeleter(limits).delete_batch(items); });
    for (std::size_t k = 0; k < servers.size(); ++k) {
      ScriptedServer& server = *servers[reverse ? servers.size() - 1 - k : k];
      server.release();
      ASSERT_TRUE(wait_until([&] { return server.finished(); }, 20000))
          << "a mailbox was not worked on while the ones before it waited";
    }
    const DeletionTally tally = batch.get();
    for (const auto& server : servers) EXPECT_EQ(server->problems(), QStringList{});
    EXPECT_EQ(tally.deleted, expected.deleted);
    EXPECT_EQ(tally.failed, expected.failed);
    EXPECT_EQ(tally.errors, expected.errors);
  }
}

// The single command fails, rather than reporting a deletion, when the flag or the expunge is
// refused.
TEST(MessageDeleter, TheSingleCommandFailsOnARefusedFlagOrExpunge) {
  if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
  const std::vector<std::vector<Exchange>> found = {
      {{"SELECT INBOX", {"OK"}}},
      {{"UID SEARCH HEADER Message-ID \"<a@x>\"", {"S: * SEARCH 7", "OK"}}},
      {{"UID FETCH 7" + FETCH_ID, header_of(1, 7, "<a@x>") + QStringList{"OK"}}}};
  const struct {
    const char* name;
    std::vector<std::vector<Exchange>> rest;
    const char* error;
  } cases[] = {
      {"STORE NO",
       {{{"UID STORE 7" + FLAG, {"NO [CANNOT] denied"}}}},
       "STORE failed: [CANNOT] denied"},
      {"EXPUNGE BAD",
       {{{"UID STORE 7" + FLAG, {"OK"}}}, {{"UID EXPUNGE 7", {"BAD no"}}}},
       "EXPUNGE failed: no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto steps = found;
    steps.insert(steps.end(), c.rest.begin(), c.rest.end());
    QStringList lines = script(UIDPLUS_LOGIN, steps, true);
    lines = lines.mid(0, lines.indexOf(QRegularExpression("C: A\\d+ LOGOUT"))) + QStringList{"X"};
    ScriptedServer server(lines);
    try {
      MessageDeleter(DovecotMailbox::settings())
          .delete_one(message("a", "<a@x>"), account_of(server));
      ADD_FAILURE() << "no failure";
    } catch (const ImapError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(server.problems(), QStringList{});
  }
}

// The Message-ID field compared as a check reads it.
TEST(FolderDeletion, SameMessageIdAndUidSets) {
  const struct {
    QByteArray block;
    QString wanted;
    bool same;
  } cases[] = {
      {"Message-ID: <a@x>\r\n\r\n", "<a@x>", true},
      {"message-id:   <a@x>  \r\n\r\n", "<a@x>  ", true},  // blanks around do not count
      {"Message-ID:\r\n <a@x>\r\n\r\n", "<a@x>", true},    // folded
      {"Message-ID: <a@x>\r\n\r\n", ">", false},           // merely contained
      {"Message-ID: <a@x>\r\n\r\n", "<A@X>", false},       // letter case counts
      {"Message-ID: <a@x> <b@x>\r\n\r\n", "<a@x>", false},
      {"\r\n", "<a@x>", false},  // no field
      {"Message-ID: <r\xc3\xa9@x>\r\n\r\n", QString::fromUtf8("<r\u00e9@x>"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FolderDeletion::message_id_field(c.block) == FolderDeletion::comparable(c.wanted),
              c.same)
        << c.block.constData();

  EXPECT_EQ(FolderDeletion::uid_sets({1, 2, 3, 5, 7, 8}, 100),
            std::vector<QByteArray>{"1:3,5,7:8"});
  EXPECT_EQ(FolderDeletion::uid_sets({1, 2, 3, 5, 7, 8}, 4),
            (std::vector<QByteArray>{"1:3,5", "7:8"}));
  EXPECT_EQ(FolderDeletion::uid_sets({}, 4), std::vector<QByteArray>{});
}

// One mailbox reached under two server names makes two groups of one address: they take
// turns, so the second finds gone what the first deleted, as when groups went one by one.
TEST(MessageDeleter, TwoServerNamesOfOneMailboxTakeTurns) {
  if (!DovecotMailbox::available()) GTEST_SKIP() << "run under scripts/testenv";
  constexpr int N = 12;
  DovecotMailbox box;
  Account by_name = box.account();
  Account by_address = by_name;
  by_address.imap_server = "127.0.0.1";
  for (int i = 0; i < N; ++i)
    box.add("INBOX", DovecotMailbox::message(QStringLiteral("m%1").arg(i),
                                             QStringLiteral("m%1@test").arg(i)));
  std::vector<DeletionItem> items;  // every message listed under both names
  for (const Account& account : {by_name, by_address})
    for (int i = 0; i < N; ++i) {
      EmailRecord record;
      record.subject = QStringLiteral("m%1").arg(i);
      record.message_id = QStringLiteral("<m%1@test>").arg(i);
      items.push_back({QStringLiteral("E%1").arg(items.size() + 1), record, account});
    }
  const DeletionTally tally = MessageDeleter(DovecotMailbox::settings()).delete_batch(items);
  EXPECT_EQ(tally.deleted, N);
  EXPECT_EQ(tally.failed, N);
  ASSERT_EQ(tally.errors.size(), N);
  EXPECT_EQ(tally.errors.front(), "Not found on server: m0");
  EXPECT_EQ(box.count("INBOX"), 0);
}
