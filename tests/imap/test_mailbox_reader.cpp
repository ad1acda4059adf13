// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox reader against the real Dovecot, Cyrus and Courier on 127.0.0.1 (scripts/testenv).
#include "MailServers.h"
#include "MailboxReader.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would end the helper and the test would run on. Put it first in a test, before a DovecotMailbox
// is made.
#define REQUIRE_DOVECOT() \
  if (!DovecotMailbox::available()) GTEST_SKIP() << "run under scripts/testenv"

// Gives "folder:subject" in the order of the records, so one comparison checks which messages
// came, from which folder and in what order.
QStringList subjects(const std::vector<EmailRecord>& records) {
  QStringList out;
  for (const auto& r : records) out << r.folder_or_inbox() + ":" + r.subject;
  return out;
}

}  // namespace

// The reading paths on each server: the mailbox is filled as the server's own clients would
// (files on Dovecot, APPEND on Cyrus and Courier).
struct MailboxReaderOn : testing::TestWithParam<MailServer> {
  void SetUp() override { REQUIRE_MAIL_SERVER(GetParam()); }
  std::unique_ptr<TestMailbox> box = nullptr;
  TestMailbox& mailbox() {
    if (!box) box = mailbox_on(GetParam());
    return *box;
  }
};

INSTANTIATE_TEST_SUITE_P(, MailboxReaderOn, testing::ValuesIn(MAIL_SERVERS), mail_server_case_name);

TEST_P(MailboxReaderOn, ReadsTheLastMessagesNewestFirstWithTheSpamFolder) {
  TestMailbox& box = mailbox();
  // The server's spam folder is a candidate; the one after it in the probe order is not read.
  const QString junk = box.spam_folder();
  const qsizetype candidate = MailboxReader::SPAM_CANDIDATES.indexOf(junk);
  ASSERT_GE(candidate, 0) << junk << " is not probed";
  const QString later = MailboxReader::SPAM_CANDIDATES.value(candidate + 1);
  box.make_folder(junk);
  box.make_folder(later);
  for (int i = 1; i <= 5; ++i)
    box.add("INBOX",
            TestMailbox::message(QStringLiteral("in%1").arg(i), QStringLiteral("in%1@x").arg(i)),
            i % 2 == 0);
  for (int i = 1; i <= 3; ++i)
    box.add(junk,
            TestMailbox::message(QStringLiteral("junk%1").arg(i), QStringLiteral("j%1@x").arg(i)));
  box.add(later, TestMailbox::message("spam", "s@x"));

  const MailboxReader reader(TestMailbox::settings());
  const auto records = reader.fetch_emails(box.account(), 3, false, true);
  EXPECT_EQ(subjects(records), (QStringList{"INBOX:in5", "INBOX:in4", "INBOX:in3", junk + ":junk3",
                                            junk + ":junk2", junk + ":junk1"}));
  ASSERT_EQ(records.size(), 6u);
  EXPECT_TRUE(records[0].is_unread);
  EXPECT_FALSE(records[1].is_unread) << "in4 was seen";
  EXPECT_EQ(records[0].message_id, "<in5@x>");
  EXPECT_EQ(records[0].body, "body of in5@x");

  EXPECT_EQ(subjects(reader.fetch_emails(box.account(), 2)),
            (QStringList{"INBOX:in5", "INBOX:in4"}));
  EXPECT_TRUE(reader.fetch_emails(box.account(), 0, false, true).empty())
      << "N = 0 fetches nothing";
  EXPECT_EQ(subjects(reader.fetch_emails(box.account(), 10, true)),
            (QStringList{"INBOX:in5", "INBOX:in3", "INBOX:in1"}));

  // Nothing was marked read.
  ImapSession session(TestMailbox::settings());
  session.open(box.account());
  session.run("SELECT INBOX");
  EXPECT_EQ(session.run("SEARCH UNSEEN").search_numbers(), (MessageNumbers{1, 3, 5}));
  session.run("SELECT " + ImapSession::astring(junk, "folder"));
  EXPECT_EQ(session.run("SEARCH UNSEEN").search_numbers().size(), 3);
  session.logout();
}

// The first candidate that opens is the spam folder. Cyrus and Courier keep every folder under
// INBOX; Dovecot takes folders at the top too.
TEST_P(MailboxReaderOn, ProbesTheSpamCandidatesInOrder) {
  struct Case {
    QStringList folders;
    QString read;  // empty: no spam folder
  };
  std::vector<Case> cases = {
      {{"INBOX.junk"}, "INBOX.junk"},
      {{"INBOX.Spam", "INBOX.Junk"}, "INBOX.Spam"},
      {{"INBOX.Other"}, ""},
  };
  if (GetParam() == MailServer::Dovecot)
    cases.insert(cases.end(), {{{"Bulk Mail"}, "Bulk Mail"},
                               {{"Promotions", "updates"}, "Promotions"},
                               {{"INBOX.Junk", "Junk E-mail"}, "Junk E-mail"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folders.join(",").toStdString());
    const auto box = mailbox_on(GetParam());
    for (const QString& f : c.folders) {
      box->make_folder(f);
      box->add(f, TestMailbox::message("in " + f, f.simplified().replace(' ', '_') + "@x"));
    }
    const auto records =
        MailboxReader(TestMailbox::settings()).fetch_emails(box->account(), 5, false, true);
    if (c.read.isEmpty()) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].folder, c.read);
    }
  }
}

TEST_P(MailboxReaderOn, SinceTakesTheWholeDay) {
  TestMailbox& box = mailbox();
  box.add("INBOX", TestMailbox::message("before", "b@x"), false,
          QDateTime(QDate(2024, 5, 2), QTime(12, 0)));
  box.add("INBOX", TestMailbox::message("morning", "m@x"), true,
          QDateTime(QDate(2024, 5, 3), QTime(6, 0)));
  box.add("INBOX", TestMailbox::message("after", "a@x"), false,
          QDateTime(QDate(2024, 5, 4), QTime(12, 0)));
  const MailboxReader reader(TestMailbox::settings());
  const QDateTime since(QDate(2024, 5, 3), QTime(15, 30));
  EXPECT_EQ(subjects(reader.fetch_emails_since(box.account(), since)),
            (QStringList{"INBOX:after", "INBOX:morning"}));
  EXPECT_EQ(subjects(reader.fetch_emails_since(box.account(), since, true)),
            QStringList{"INBOX:after"});
  EXPECT_EQ(MailboxReader::imap_date(QDate(2024, 5, 3)), "03-May-2024");
}

// Each server words its refusal differently (Cyrus answers after 3 s, Courier after 5 s).
TEST_P(MailboxReaderOn, ARefusedLoginCarriesTheServersText) {
  const std::map<MailServer, std::string> refusal = {
      {MailServer::Dovecot, "[AUTHENTICATIONFAILED] Authentication failed."},
      {MailServer::Cyrus, "Login failed: authentication failure"},
      {MailServer::Courier, "Login failed."}};
  Account wrong = mailbox().account();
  wrong.password = "not the password";
  try {
    MailboxReader(TestMailbox::settings()).fetch_emails(wrong, 5);
    ADD_FAILURE() << "logged in with a wrong password";
  } catch (const ImapError& e) {
    EXPECT_NE(std::string(e.what()).find(refusal.at(GetParam())), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("not the password"), std::string::npos);
  }
}

TEST(MailboxReader, SkipsAFolderThatOpensReadOnly) {
  REQUIRE_DOVECOT();
  DovecotMailbox box;
  box.make_folder("Junk", true);
  box.add("INBOX", DovecotMailbox::message("inbox", "i@x"));
  // Junk has to hold a message: with an empty folder the result would be the same whether it was
  // skipped or read.
  box.add("Junk", DovecotMailbox::message("junk", "j@x"));
  const auto records =
      MailboxReader(DovecotMailbox::settings()).fetch_emails(box.account(), 5, false, true);
  EXPECT_EQ(subjects(records), QStringList{"INBOX:inbox"});
}

TEST(MailboxReader, RefusesUnsendableCredentialsAndBadPorts) {
  Account a = DEFAULTS;
  a.imap_server = "localhost";
  // Ports end at 65535. Each later step puts the refused value right before it spoils the next
  // one, so only one field is wrong at a time.
  a.imap_port = "99999";
  EXPECT_THROW(MailboxReader().fetch_emails(a, 1), ImapError);
  a.imap_port = "993";
  a.email = QStringLiteral("jörg@x");
  EXPECT_THROW(MailboxReader().fetch_emails(a, 1), ImapError);
  a.email = "a@x";
  a.password = "line\r\nbreak";
  try {
    MailboxReader().fetch_emails(a, 1);
    ADD_FAILURE();
  } catch (const ImapError& e) {
    // The exact text tells this refusal from a failed connection, which could also end in an
    // ImapError.
    EXPECT_EQ(std::string(e.what()),
              "the password holds characters that cannot be sent to an IMAP server");
  }
}

// An RFC 3501 quoted string carries every 7-bit character but NUL, CR and LF; only those and
// non-ASCII are refused. A value that cannot go out bare goes out quoted.
TEST(MailboxReader, QuotesEverySevenBitCharacterButNulCrAndLf) {
  struct Case {
    QString value;
    std::optional<QByteArray> quoted;  // none: refused
  };
  // The NUL is built from a QChar because a plain literal would end at it. U+0080 is the first
  // character past the 7-bit range, and the last case is stored as two UTF-16 units, neither of
  // them ASCII.
  const Case cases[] = {
      {"", QByteArray("\"\"")},
      {"tab\there", QByteArray("\"tab\there\"")},
      {"\x01 and \x1f", QByteArray("\"\x01 and \x1f\"")},
      {"del\x7f", QByteArray("\"del\x7f\"")},
      {"a\"b\\c", QByteArray("\"a\\\"b\\\\c\"")},
      {QString(QChar(0)) + "x", std::nullopt},
      {"a\rb", std::nullopt},
      {"a\nb", std::nullopt},
      {QString(QChar(0x80)), std::nullopt},
      {QStringLiteral("jörg"), std::nullopt},
      {QString::fromUtf8("\xf0\x9f\x98\x80"), std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.quoted) {
      // For these values both functions must agree: the empty string, control characters, quotes
      // and backslashes cannot go out bare, so astring quotes them as well.
      EXPECT_EQ(ImapSession::quoted(c.value, "password"), *c.quoted) << c.value;
      EXPECT_EQ(ImapSession::astring(c.value, "address"), *c.quoted) << c.value;
    } else {
      EXPECT_THROW(ImapSession::quoted(c.value, "password"), ImapError) << c.value;
      EXPECT_THROW(ImapSession::astring(c.value, "address"), ImapError) << c.value;
    }
  }
  // Brackets and the slash are allowed in a bare astring, while the space in "Bulk Mail" forces
  // quotes.
  EXPECT_EQ(ImapSession::astring("[Gmail]/Spam", "x"), "[Gmail]/Spam");
  EXPECT_EQ(ImapSession::astring("Bulk Mail", "x"), "\"Bulk Mail\"");
}

// The user "ctrl" of scripts/testenv has a control character, ESC, in its password: it logs
// in. (Dovecot itself refuses a TAB in a password; the quoting test above covers TAB.)
TEST(MailboxReader, LogsInWithAControlCharacterInThePassword) {
  REQUIRE_DOVECOT();
  Account a = DEFAULTS;
  a.email = "ctrl";
  // The two literals join into one password: "esc", the ESC character, "here".
  a.password =
      "esc\x1b"
      "here";
  a.imap_server = "localhost";
  a.imap_port = DovecotMailbox::env("IMAPS_PORT");
  const MailboxReader reader(DovecotMailbox::settings());
  // The mailbox is empty, so a login that works shows as an empty result and one that fails as an
  // exception.
  EXPECT_TRUE(reader.fetch_emails(a, 5).empty());
  a.password = "eschere";  // the server does look at the ESC
  EXPECT_THROW(reader.fetch_emails(a, 5), ImapError);
}
