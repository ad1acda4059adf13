// SPDX-License-Identifier: GPL-3.0-or-later
// Deciding which messages of a check are new, and the texts that announce them.
#include "CheckTally.h"
#include "JsonText.h"
#include "NewMailNotice.h"
#include "SeenFile.h"

#include <gtest/gtest.h>

namespace {

EmailRecord message(const QString& id, bool unread = false, const QString& subject = {}) {
  EmailRecord r;
  r.message_id = id;
  r.is_unread = unread;
  r.subject = subject.isEmpty() ? QStringLiteral("about ") + id : subject;
  r.folder = QStringLiteral("INBOX");
  return r;
}

Account account(const char* email) {
  Account a = DEFAULTS;
  a.email = QString::fromUtf8(email);
  return a;
}

QStringList ids_of(const SeenStore& store, const QString& address) {
  QStringList ids;
  for (const auto& entry : store.entries(address)) ids << SeenStore::entry_id(entry);
  return ids;
}

}  // namespace

TEST(CheckTally, NewIsWhatTheStoreDidNotHoldForTheAccount) {
  SeenStore seen = SeenStore::from_json(nlohmann::ordered_json::parse(
      R"({"a@x": [{"id": "<old>", "ts": "20260101"}, "<bare>"], "b@x": [{"id": "<b-only>"}]})"));
  CheckTally tally(QStringLiteral("20261215"));
  std::vector<EmailRecord> records = {
      message("<old>", true),  // found by an earlier check
      message("<bare>"),       // a bare identifier of an older file counts as itself
      message("<b-only>"),     // known for another account only: new here
      message("<n1>", true),   // new
      message("<n1>"),         // the same identifier again in this run (spam folder): not new
      message(""),             // no identifier: never new
  };
  tally.add_account(seen, account("a@x"), records);

  const std::vector<bool> expected_new = {false, false, true, true, false, false};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].is_new, expected_new[i]) << i;
    EXPECT_EQ(records[i].account, "a@x");
    EXPECT_EQ(records[i]._acc_data.email, "a@x");
  }
  EXPECT_EQ(tally.total, 6);
  EXPECT_EQ(tally.unread_total, 2);
  EXPECT_EQ(tally.new_count, 2);
  ASSERT_EQ(tally.new_records.size(), 2u);
  EXPECT_EQ(tally.new_records[0].message_id, "<b-only>");
  EXPECT_TRUE(tally.new_records[1].is_new);
  EXPECT_EQ(ids_of(seen, "a@x"), (QStringList{"<old>", "<bare>", "<b-only>", "<n1>"}));
  EXPECT_EQ(seen.entries("a@x").back()["ts"], "20261215");
  EXPECT_EQ(ids_of(seen, "b@x"), QStringList{"<b-only>"});  // other accounts untouched
}

TEST(CheckTally, AnAccountWithoutMessagesGetsAnEmptyList) {
  SeenStore seen;
  CheckTally tally(QStringLiteral("20261215"));
  std::vector<EmailRecord> none;
  tally.add_account(seen, account("quiet@x"), none);
  EXPECT_TRUE(seen.has_account("quiet@x"));
  EXPECT_TRUE(seen.entries("quiet@x").empty());
}

TEST(CheckTally, TheStoreKeepsTheLastFiveHundredOfAnAccount) {
  struct Case {
    const char* what;
    int stored;  // entries s1..sN before the run
    int found;   // new messages n1..nM, newest first as the reader gives them
    QString first_kept;
    QString last_kept;
  };
  const Case cases[] = {
      {"a full list loses its oldest entry for one new message", 500, 1, "s2", "n1"},
      {"more than 500 new: the 500 met last (the oldest) stay", 0, 502, "n3", "n502"},
  };
  for (const Case& c : cases) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 1; i <= c.stored; ++i)
      list.push_back({{"id", "s" + std::to_string(i)}, {"ts", "20261201"}});
    SeenStore seen = SeenStore::from_json({{"a@x", list}});
    std::vector<EmailRecord> records;
    for (int i = 1; i <= c.found; ++i) records.push_back(message(QStringLiteral("n%1").arg(i)));
    records.push_back(message("n1"));  // cut from the store already, yet still known in this run
    CheckTally tally(QStringLiteral("20261215"));
    tally.add_account(seen, account("a@x"), records);

    const QStringList ids = ids_of(seen, "a@x");
    EXPECT_EQ(ids.size(), 500) << c.what;
    EXPECT_EQ(ids.first(), c.first_kept) << c.what;
    EXPECT_EQ(ids.last(), c.last_kept) << c.what;
    EXPECT_EQ(tally.new_count, c.found) << c.what;
    EXPECT_FALSE(records.back().is_new) << c.what;
  }
}

// A long identifier is stored as a digest and looked up the same way, so the next check,
// after the store went through its file, still knows it; an ordinary identifier that reads
// like that digest is a message of its own.
TEST(CheckTally, AnOverlongIdentifierIsKnownAgainAfterTheFile) {
  const QString long_id = QStringLiteral("<%1@x>").arg(QString(5000, QLatin1Char('x')));
  const QString other_long_id = QStringLiteral("<%1@y>").arg(QString(5000, QLatin1Char('x')));
  SeenStore first;
  first.append("a@x", long_id, "20261201");
  const QString lookalike = SeenStore::entry_id(first.entries("a@x")[0]);

  struct Case {
    const char* what;
    nlohmann::ordered_json stored;  // a@x's list before the check
  };
  const Case cases[] = {
      {"stored by this version", first.entries("a@x")},
      {"stored in full by an older version",
       nlohmann::ordered_json::array({{{"id", utf8(long_id)}, {"ts", "20261201"}}})},
      {"a bare string of an older file form", nlohmann::ordered_json::array({utf8(long_id)})},
  };
  for (const Case& c : cases) {
    // As at a start: the file is read, then pruned.
    const QByteArray file = SeenFile::serialize(SeenStore::from_json({{"a@x", c.stored}}));
    SeenStore seen = cleanup_old_seen_data(SeenStore::from_json(parse_json_text(file)), 30,
                                           QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
    std::vector<EmailRecord> records = {message(long_id), message(lookalike),
                                        message(other_long_id)};
    CheckTally tally(QStringLiteral("20261215"));
    tally.add_account(seen, account("a@x"), records);
    EXPECT_FALSE(records[0].is_new) << c.what;
    EXPECT_TRUE(records[1].is_new) << c.what;
    EXPECT_TRUE(records[2].is_new) << c.what;
    EXPECT_LT(SeenFile::serialize(seen).size(), long_id.size()) << c.what;
  }
}

TEST(NewMailNotice, ListsTheFirstFiveNewSubjects) {
  const QString eighty(80, QLatin1Char('x'));
  std::vector<EmailRecord> three = {message("1", false, "First"), message("2", false, "Second"),
                                    message("3", false, eighty)};
  for (auto& r : three) r.is_new = true;
  EXPECT_EQ(NewMailNotice::body(3, three), "First\nSecond\n" + QString(50, QLatin1Char('x')));
  EXPECT_EQ(NewMailNotice::box_text(3, three),
            "3 new email(s) found!\n\nFirst\nSecond\n" + QString(50, QLatin1Char('x')));

  std::vector<EmailRecord> seven;
  for (int i = 1; i <= 7; ++i) {
    seven.push_back(message(QString::number(i), false, QStringLiteral("S%1").arg(i)));
    seven.back().is_new = true;
  }
  seven.insert(seven.begin() + 1, message("old", false, "not new"));  // skipped
  EXPECT_EQ(NewMailNotice::body(7, seven), "S1\nS2\nS3\nS4\nS5\n...and 2 more");
  EXPECT_EQ(NewMailNotice::title(7), "📬 Corvantis: 7 New Email(s)!");
  EXPECT_EQ(NewMailNotice::body(0, {}), "");
}

TEST(NewMailNotice, CutsSubjectsByCodePoints) {
  // 49 letters then a pictograph (two UTF-16 units) and more: the pictograph is the 50th
  // code point and stays whole.
  const QString subject = QString(49, QLatin1Char('a')) + QStringLiteral("📬 and more");
  EmailRecord r = message("1", false, subject);
  r.is_new = true;
  EXPECT_EQ(NewMailNotice::body(1, {r}), QString(49, QLatin1Char('a')) + QStringLiteral("📬"));
  r.subject = QString(50, QLatin1Char('b'));
  EXPECT_EQ(NewMailNotice::body(1, {r}), r.subject);
}
