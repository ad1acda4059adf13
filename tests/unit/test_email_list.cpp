// SPDX-License-Identifier: GPL-3.0-or-later
// The message list and its population, driven as a user drives it.
#include "CorvantisApp.h"
#include "EmailListGrid.h"
#include "MemoryCredentialStore.h"
#include "MessagePanel.h"
#include "MessageRows.h"
#include "RecordingDialogs.h"
#include "SearchBox.h"
#include "TempWorkDir.h"
#include "Theme.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

namespace {

// Fills the message list as a mail check does, by giving batches of records to the app, then works
// it with mouse clicks, searches and deletions. Each record added becomes a row with an item id,
// E1, E2 and so on; the row holds the displayed text and tags, while app->items keeps the record
// and account behind the id. Replied ids are looked up as a batch is added, so tests set them
// first. Colours and fonts are read from the model's roles and not from painted pixels.
EmailRecord record(const QString& subject, bool unread = false, const QString& folder = "INBOX",
                   const QString& id = {}) {
  EmailRecord r;
  r.account = "me@x";
  r.date = "2026-12-15 08:00";
  r.from = "Sender <s@x>";
  r.subject = subject;
  // Without an explicit id, one is made from the subject: "old run" gives "<old run@x>", which
  // tests then write out by hand.
  r.message_id = id.isEmpty() ? "<" + subject + "@x>" : id;
  r.is_unread = unread;
  r.folder = folder;
  r._acc_data.email = "me@x";
  return r;
}

// `list` is a plain pointer to the app's grid and is usable only while `app` lives. `app` is
// destroyed before `root`, because it is declared after it.
struct ListFixture : testing::Test {
  TempWorkDir dir;
  QWidget root;
  std::unique_ptr<CorvantisApp> app;
  EmailListGrid* list = nullptr;
  std::vector<std::pair<int, QString>> opened;

  void SetUp() override {
    app =
        std::make_unique<CorvantisApp>(&root, AppServices{std::make_shared<MemoryCredentialStore>(),
                                                          std::make_shared<RecordingDialogs>()});
    list = app->email_grid;
    root.resize(1600, 800);
    root.show();
    // The clicks below need an active window, and becoming active takes time on a real window
    // system, hence the wait.
    QApplication::setActiveWindow(&root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root, 30000));
  }
  QColor background(int r, int c) {
    return list->model()->index(r, c).data(Qt::BackgroundRole).value<QColor>();
  }
  // Column 1 speaks for the whole row, as text colour and weight follow the row's tags.
  QColor text_colour(int r) {
    return list->model()->index(r, 1).data(Qt::ForegroundRole).value<QColor>();
  }
  bool bold(int r) { return list->model()->index(r, 1).data(Qt::FontRole).value<QFont>().bold(); }
  // In viewport coordinates, as the mouse calls expect. The row must be scrolled into view for a
  // click there to hit it.
  QPoint centre(int r, int c) { return list->visualRect(list->model()->index(r, c)).center(); }
};

}  // namespace

TEST_F(ListFixture, StatusMarksTagsAndFolderPrefixes) {
  // Set before the batch is added, because marks and tags are worked out at that moment.
  app->replied_ids = {"<replied@x>", "<both@x>"};
  struct Case {
    EmailRecord rec;
    QString mark;
    QString tag;
    QString subject;
  };
  // A message both unread and replied shows both marks but gets the single tag "replied". The
  // prefix is the last part of the folder name, after "/" or ".": "[Gmail]/Spam" gives "[Spam]",
  // "INBOX.Junk" gives "[Junk]", and INBOX itself gives none.
  const Case cases[] = {
      {record("plain"), "", "read", "plain"},
      {record("new", true), "🔵", "unread", "new"},
      {record("replied", false, "INBOX", "<replied@x>"), "(R)", "replied", "replied"},
      {record("both", true, "INBOX", "<both@x>"), "🔵 (R)", "replied", "both"},
      {record("Hi", false, "[Gmail]/Spam"), "", "read", "[Spam] Hi"},
      {record("Hi", false, "INBOX.Junk"), "", "read", "[Junk] Hi"},
      {record("Hi", false, "Junk E-mail"), "", "read", "[Junk E-mail] Hi"},
  };
  std::vector<EmailRecord> batch;
  for (const auto& c : cases) batch.push_back(c.rec);
  EmailRecord error_row;  // an account that could not be read
  error_row.account = "broken@x";
  error_row.subject = "❌ Error: login failed";
  // No folder at all, so the error text must appear without a prefix.
  error_row.folder.reset();
  batch.push_back(error_row);
  app->_add_email_batch(batch);

  ASSERT_EQ(list->num_rows(), int(std::size(cases)) + 1);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    EXPECT_EQ(list->rows_data(i).status, cases[i].mark) << i;
    EXPECT_EQ(list->model_data().row_tags(i), QSet<QString>{cases[i].tag}) << i;
    EXPECT_EQ(list->rows_data(i).subject, cases[i].subject) << i;
    EXPECT_EQ(list->row_meta(i), QStringLiteral("E%1").arg(i + 1));
  }
  // E5 is the fifth case, whose row reads "[Spam] Hi".
  EXPECT_EQ(app->items.email_full_data.value("E5").subject, "Hi")
      << "the record keeps the bare subject";
  const int last = list->num_rows() - 1;
  EXPECT_EQ(list->rows_data(last).status, "");
  EXPECT_EQ(list->rows_data(last).account, "broken@x");
  EXPECT_EQ(list->rows_data(last).subject, "❌ Error: login failed");
  // An error row also gets an item id with an account behind it, like a message row.
  EXPECT_TRUE(app->items.email_account_map.contains(list->row_meta(last)));
}

TEST_F(ListFixture, RowStylingFollowsTagsAndSurvivesSelection) {
  app->replied_ids = {"<b@x>"};
  app->_add_email_batch({record("a"), record("b", false, "INBOX", "<b@x>")});
  // The replied colour takes the place of the alternating colour that row 1 would otherwise have.
  EXPECT_EQ(background(1, 1), QColor("#ddeeff"));
  EXPECT_EQ(text_colour(1), qcolor(THEME.accent_blue));
  EXPECT_TRUE(bold(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(1, 2));
  // nullopt leaves the cell texts as they are; the given tags replace the old ones.
  list->update_row(1, std::nullopt, QSet<QString>{"read"});
  EXPECT_EQ(background(1, 2), qcolor(THEME.grid_highlight)) << "a selected cell stays highlighted";
  EXPECT_EQ(background(1, 3), qcolor(THEME.grid_row_alt));
  EXPECT_EQ(text_colour(1), qcolor(THEME.text_dark));
  EXPECT_FALSE(bold(1));
  list->selection().clear_selection();
  // The cell was restyled while selected, so clearing the selection must uncover the new colour
  // and not the replied one it had when clicked.
  EXPECT_EQ(background(1, 2), qcolor(THEME.grid_row_alt));
}

TEST_F(ListFixture, DeleteRowsRenumbersAndRecolours) {
  app->_add_email_batch({record("a"), record("b"), record("c"), record("d")});
  // Gives the list a selection and an anchor, both of which the deletion must drop since positions
  // change.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(0, 1));
  // Row 1 is b; index 9 is past the end of the four rows and is ignored.
  list->delete_rows({1, 9});
  ASSERT_EQ(list->num_rows(), 3);
  EXPECT_EQ(list->rows_data(1).subject, "c");
  EXPECT_EQ(background(1, 1), qcolor(THEME.grid_row_alt)) << "c moved to an odd row";
  EXPECT_TRUE(list->selection().selected.empty());
  EXPECT_FALSE(list->selection().anchor);
  EXPECT_EQ(list->find_row_by_meta("E2"), std::nullopt);
  // c keeps its id E3 although it moved from row 2 to row 1: ids stay with their rows, positions
  // do not.
  EXPECT_EQ(list->find_row_by_meta("E3"), 1);
}

TEST_F(ListFixture, FindRowByMetaGivesTheFirstOfTwo) {
  list->add_row({}, {}, "same");
  list->add_row({}, {}, "same");
  EXPECT_EQ(list->find_row_by_meta("same"), 0);
  // The second row moves up to 0, so the lookup must find it there and not lose the id together
  // with the first row.
  list->delete_rows({0});
  EXPECT_EQ(list->find_row_by_meta("same"), 0);
  list->delete_rows({0});
  EXPECT_EQ(list->find_row_by_meta("same"), std::nullopt);
}

TEST_F(ListFixture, DoubleClickCallsBackOnceWithTheCellSelectedAlone) {
  std::vector<std::pair<int, QString>> calls;
  EmailListGrid grid(nullptr, [&](int row, const QString& meta) { calls.emplace_back(row, meta); });
  grid.resize(900, 300);
  grid.show();
  grid.add_row({"", "a@x", "d", "f", "s0"}, {"read"}, "E1");
  grid.add_row({"", "a@x", "d", "f", "s1"}, {"read"}, "E2");
  // Starts with all ten cells selected, so the last check shows that the double click reduces this
  // to one cell.
  grid.selection().select_all(2, 5);
  const QPoint p = grid.visualRect(grid.model()->index(1, 3)).center();
  // A double click arrives as a click, then the second press as a double click.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, p);
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, p);
  ASSERT_EQ(calls.size(), 1u);
  // The callback gets the row's position and its id, from the row that was clicked.
  EXPECT_EQ(calls[0], (std::pair<int, QString>{1, "E2"}));
  EXPECT_EQ(grid.selection().selected, (std::set<GridSelection::Cell>{{1, 3}}));
}

TEST_F(ListFixture, FilterSearchesSubjectFromAndAccountOnly) {
  app->_add_email_batch({record("Budget", false, "[Gmail]/Spam"), record("Lunch")});
  // The query is trimmed and compared without regard to case, so it matches "[Spam] Budget".
  app->email_search()->setText("  SPAM] ");
  EXPECT_FALSE(list->isRowHidden(0)) << "the folder prefix is searched";
  EXPECT_TRUE(list->isRowHidden(1));
  app->email_search()->setText("2026-12-15");
  EXPECT_TRUE(list->isRowHidden(0)) << "the date is not searched";
  // The query is still set and does not match "Late"; the new row shows all the same.
  app->_add_email_batch({record("Late")});
  EXPECT_FALSE(list->isRowHidden(2)) << "rows added later are shown";
  // A header click selects hidden rows too.
  QHeaderView* top = list->horizontalHeader();
  // Ten pixels into column 4, the subject, away from the column's edge, where a press could start
  // a resize.
  QTest::mouseClick(top->viewport(), Qt::LeftButton, {},
                    QPoint(top->sectionViewportPosition(4) + 10, top->height() / 2));
  EXPECT_EQ(list->get_selected_row_indices(), (std::vector<int>{0, 1, 2}));
  list->_on_copy();
  // One line per row from the selected column only, as displayed, with the folder prefix and with
  // the hidden rows.
  EXPECT_EQ(QApplication::clipboard()->text(), "[Spam] Budget\nLunch\nLate");
}

// Hidden flags belong to positions: after a deletion under a query every row shows again,
// rather than the flags landing on the rows that moved up.
TEST_F(ListFixture, DeletingUnderAQueryShowsEveryRow) {
  app->_add_email_batch(
      {record("Apple A"), record("Banana B"), record("Apple C"), record("Date D")});
  app->email_search()->setText("apple");
  ASSERT_EQ((std::vector<bool>{list->isRowHidden(0), list->isRowHidden(1), list->isRowHidden(2),
                               list->isRowHidden(3)}),
            (std::vector<bool>{false, true, false, true}));
  // The flags were on rows 1 and 3. Left in place they would now hide Apple C, which moved from
  // row 2 to row 1.
  list->delete_rows({0});
  ASSERT_EQ(list->num_rows(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(list->isRowHidden(r)) << r;
}

TEST_F(ListFixture, MarkAsRepliedRestylesItsRowOnly) {
  app->_add_email_batch(
      {record("one", true, "INBOX", "<same@x>"), record("two", false, "INBOX", "<same@x>")});
  // The row is found by its item, not by the message id, which both rows share.
  app->mark_as_replied("<same@x>", app->items.ref("E1"));
  EXPECT_TRUE(app->replied_ids.contains("<same@x>"));
  EXPECT_TRUE(dir.read("replied_emails.json").contains("<same@x>"));
  EXPECT_EQ(list->rows_data(0).status, "🔵 (R)");
  EXPECT_EQ(list->rows_data(1).status, "")
      << "another row with the same id waits for the next check";

  // Deleted row: the id is stored, no row changes.
  list->delete_rows({1});
  // E2 has no row any more, but the reply was still sent and its id has to be remembered.
  app->mark_as_replied("<other@x>", app->items.ref("E2"));
  EXPECT_TRUE(app->replied_ids.contains("<other@x>"));
  app->mark_as_replied("", app->items.ref("E1"));
  // A message without an id must not be stored, or every other message without one would count as
  // replied.
  EXPECT_FALSE(app->replied_ids.contains(""));
}

TEST_F(ListFixture, AnItemIdFromAnEarlierRunFindsNothing) {
  app->_add_email_batch({record("old run")});
  // Taken before the reset. The new run also has an E1, so the reference must carry more than the
  // visible id to tell the two apart.
  const ItemRef old = app->items.ref("E1");
  app->reset_message_list();
  app->_add_email_batch({record("new run", true)});
  EXPECT_EQ(list->row_meta(0), "E1") << "visible ids start again";
  EXPECT_EQ(app->items.record(old), nullptr);
  EXPECT_EQ(app->items.account(old), nullptr);
  app->mark_as_replied("<old run@x>", old);
  EXPECT_EQ(list->rows_data(0).status, "🔵") << "the new run's E1 is left alone";
  ASSERT_NE(app->items.record(app->items.ref("E1")), nullptr);
  EXPECT_EQ(app->items.record(app->items.ref("E1"))->subject, "new run");
}

TEST_F(ListFixture, WheelScrollsTheListByTenthsAndScreenReadersSeeATable) {
  std::vector<EmailRecord> many;
  for (int i = 0; i < 200; ++i) many.push_back(record(QStringLiteral("m%1").arg(i)));
  app->_add_email_batch(many);
  // Lets the layout settle, so that the scroll bar has its range before the list is scrolled.
  QApplication::processEvents();
  list->_on_mousewheel(-120);
  // One wheel notch down moves by a tenth of the visible height, and by at least 1: a height of
  // 400 gives 40.
  EXPECT_EQ(list->verticalScrollBar()->value(), std::max(1, list->viewport()->height() / 10));
  list->_on_mousewheel(60);
  // Half a notch upwards leaves the list where it is.
  EXPECT_EQ(list->verticalScrollBar()->value(), std::max(1, list->viewport()->height() / 10));

  // Qt owns and caches this interface, so the test must not delete it.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  EXPECT_EQ(table->tableInterface()->columnCount(), 5);
  EXPECT_EQ(table->tableInterface()->columnDescription(4), "Subject");
  EXPECT_EQ(table->tableInterface()->cellAt(0, 4)->text(QAccessible::Name), "m0");
}
