// SPDX-License-Identifier: GPL-3.0-or-later
// The accounts grid in the main window, driven the way a user drives it.
#include "GridFixture.h"
#include "MessagePanel.h"
#include "RecordingDialogs.h"
#include "SearchBox.h"
#include "TempWorkDir.h"
#include "Theme.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

TEST_F(GridFixture, AddCommandInsertsDefaultsAtTheTopAndFocusesTheAddress) {
  std::vector<Account> rows = {account(" a@x "), account("b@x"), account("c@x")};
  rows[1].select = true;
  rows[2].last_checked = "2026-12-15 07:00:00";
  grid->load_accounts(rows);
  app->add_account_row();
  EXPECT_EQ(grid->num_rows(), 4);
  Account fresh = DEFAULTS;
  EXPECT_EQ(grid->get_row_data(0), fresh);
  EXPECT_EQ(grid->get_row_data(1).email, "a@x");
  EXPECT_TRUE(grid->get_row_data(2).select) << "ticks survive the insert";
  EXPECT_EQ(grid->get_row_data(3).last_checked, "2026-12-15 07:00:00");
  EXPECT_NE(focused(), Cell(0, 1)) << "the focus comes 50 ms later";
  ASSERT_TRUE(wait_until([&] { return focused() == Cell(0, 1); }));
  EXPECT_EQ(grid->model_data().current_cell(), Cell(0, 1));
  EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
}

// A value longer than a line edit keeps by default (from the file or an import) survives an
// edit whole, and the search box takes a query of any length.
TEST_F(GridFixture, LongValuesAreNeverCut) {
  Account a = account("a@x");
  // A QLineEdit keeps 32767 characters unless told otherwise, so 40000 is enough to show a cut.
  a.imap_server = QString(40000, 'h');
  grid->load_accounts({a});
  grid->focus_cell(0, 5);
  ASSERT_NE(entry(), nullptr);
  ASSERT_EQ(focused(), Cell(0, 5));
  // Removing one character at the end makes the entry write its text back. 39999 characters prove
  // that the whole value had been in it.
  QTest::keyClick(entry(), Qt::Key_End);
  QTest::keyClick(entry(), Qt::Key_Backspace);
  EXPECT_EQ(grid->get_all_accounts().at(0).imap_server, QString(39999, 'h'));

  app->acc_search()->setText(QString(40000, 'q'));
  EXPECT_EQ(app->acc_search()->text().size(), 40000);
}

TEST_F(GridFixture, HandsOutTrimmedAccountsWithAddressesOnly) {
  Account padded = account("  a@x  ", " pw ");
  padded.select = true;
  padded.last_checked = " 2026-12-15 07:00:00 ";
  // An address of blanks counts as none, even though this row has a password.
  Account blank = account("   ", "x");
  blank.select = false;
  grid->load_accounts({padded, blank, account("b@x")});
  const auto all = grid->get_all_accounts();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].email, "a@x");
  EXPECT_EQ(all[0].password, "pw");
  // Address and password are trimmed, but the time of the last check is handed out as stored.
  EXPECT_EQ(all[0].last_checked, " 2026-12-15 07:00:00 ");
  // The row was loaded with its tick set; `get_all_accounts` still gives the account without it.
  EXPECT_FALSE(all[0].select);
  app->select_all();
  EXPECT_FALSE(grid->get_row_data(1).select) << "rows without an address keep their tick";
  const auto selected = grid->get_selected_accounts();
  ASSERT_EQ(selected.size(), 2u);
  // The number is the row in the grid, not the place in the result: b@x comes second but is in row
  // 2, after the row without an address.
  EXPECT_EQ(selected[1].first, 2);
  EXPECT_TRUE(selected[1].second.select);
  app->deselect_all();
  EXPECT_TRUE(grid->get_selected_accounts().empty());
}

TEST_F(GridFixture, SearchFiltersRowsAndAnInsertShowsThemAgain) {
  grid->load_accounts(
      {account("alice@x", "hunter2"), account("bob@x", "pw"), account("carol@x", "x")});
  app->acc_search()->setText("ALICE");
  EXPECT_FALSE(grid->isRowHidden(0));
  EXPECT_TRUE(grid->isRowHidden(1));
  // Showing the row would tell anyone at the screen that a guess is part of its password.
  app->acc_search()->setText("hunter");
  EXPECT_TRUE(grid->isRowHidden(0)) << "the password is not searched";
  app->acc_search()->setText("nothing like it");
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(grid->isRowHidden(r));
  app->acc_search()->setText("");
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(grid->isRowHidden(r));
  app->acc_search()->setText("bob");
  // The new row would not match "bob". All rows are shown instead, while the query stays in the
  // box.
  app->add_account_row();
  for (int r = 0; r < 4; ++r) EXPECT_FALSE(grid->isRowHidden(r));
  EXPECT_EQ(app->acc_search()->text(), "bob");
}

TEST_F(GridFixture, DeleteCommandPaths) {
  grid->load_accounts({account("a@x"), account(""), account("c@x")});
  // Nothing has been clicked yet, so there is no current cell and the user is told how to choose
  // one.
  app->delete_selected_row();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].title, "Info");
  EXPECT_EQ(dialogs->shown[0].text, "Click a cell first to select a row.");

  click(1, 3);  // a row without an address: deleted without a question
  app->delete_selected_row();
  EXPECT_EQ(grid->num_rows(), 2);
  EXPECT_EQ(dialogs->shown.size(), 1u);

  // The current cell kept its place: the row that moved up is next, after a question.
  dialogs->answers = {false};
  app->delete_selected_row();
  EXPECT_EQ(dialogs->shown.back().title, "Confirm");
  // The question counts rows from 1, so index 1 is called row 2.
  EXPECT_EQ(dialogs->shown.back().text, "Delete row 2 (c@x)?");
  EXPECT_EQ(grid->num_rows(), 2);
  dialogs->answers = {true};
  app->delete_selected_row();
  EXPECT_EQ(grid->num_rows(), 1);
  const auto asked = dialogs->shown.size();
  // One row is left while the current cell still names row 1. The command has to notice this and
  // show neither a question nor the "Info" box.
  app->delete_selected_row();  // beyond the last row now: nothing
  EXPECT_EQ(grid->num_rows(), 1);
  EXPECT_EQ(dialogs->shown.size(), asked);
}

TEST_F(GridFixture, NavigationKeysMoveBetweenEntries) {
  fill(3);
  struct Case {
    Cell from;
    Qt::Key key;
    Cell to;
  };
  // Tab runs through the entry columns 1 to 7 and leaves out the tick box in column 0 and the last
  // check in column 8. The grid has rows 0 to 2, so the cases cover both ends: Tab on the last row
  // goes round to column 1 of the same row, and Backtab on row 0 goes to column 7 of that row.
  const Case cases[] = {
      {{0, 4}, Qt::Key_Tab, {0, 5}},      // smtp_port -> imap_server
      {{0, 7}, Qt::Key_Tab, {1, 1}},      // enabled -> email of the next row
      {{2, 7}, Qt::Key_Tab, {2, 1}},      // ... and on the last row, of the same row
      {{1, 1}, Qt::Key_Backtab, {0, 7}},  // email -> enabled of the row above
      {{0, 1}, Qt::Key_Backtab, {0, 7}},  // ... and on row 0, of row 0
      {{0, 3}, Qt::Key_Return, {1, 3}},
      {{2, 3}, Qt::Key_Return, {2, 3}},  // the last row keeps the focus
      {{1, 2}, Qt::Key_Down, {2, 2}},
      {{1, 2}, Qt::Key_Up, {0, 2}},
      {{0, 2}, Qt::Key_Up, {0, 2}},
  };
  for (const auto& c : cases) {
    // Every case sets its own starting cell, so none depends on where the one before it ended.
    grid->focus_cell(c.from.first, c.from.second);
    ASSERT_EQ(focused(), c.from);
    QTest::keyClick(entry(), c.key);
    EXPECT_EQ(focused(), c.to) << c.from.first << "," << c.from.second << " key " << c.key;
    EXPECT_EQ(grid->model_data().current_cell(), c.to);
  }
}

TEST_F(GridFixture, ClicksSelectCellsLikeASpreadsheet) {
  fill(4);
  GridSelection& s = grid->selection();
  click(2, 1);
  EXPECT_EQ(focused(), Cell(2, 1)) << "a plain click goes on to the entry";
  EXPECT_EQ(s.anchor, Cell(2, 1));
  // The rectangle runs from the anchor (2,1) to (0,3): 3 rows by 3 columns are 9 cells. It has to
  // work upwards as well as downwards.
  click(0, 3, Qt::ShiftModifier);
  EXPECT_EQ(s.selected.size(), 9u);
  EXPECT_TRUE(grid->hasFocus()) << "Shift+click: focus to the grid";
  EXPECT_EQ(background(1, 2), qcolor(THEME.grid_highlight));
  // Ctrl+click on a selected cell takes just that cell out, and its background goes back to the
  // row colour.
  click(1, 2, Qt::ControlModifier);
  EXPECT_FALSE(s.is_selected(1, 2));
  EXPECT_EQ(background(1, 2), AccountsModel::row_colour(1));

  const auto before = s.selected;
  click(3, 0, Qt::ShiftModifier);  // a tick box: toggles only
  EXPECT_TRUE(grid->get_row_data(3).select);
  EXPECT_EQ(s.selected, before);
  click(3, 8);  // a last-checked cell: nothing
  EXPECT_EQ(s.selected, before);

  click_row_number(1);
  // Selecting by row number anchors in column 0 and takes all 9 columns, tick box and last check
  // included.
  EXPECT_EQ(s.anchor, Cell(1, 0));
  EXPECT_EQ(s.selected.size(), 9u);
  grid->_on_copy();
  EXPECT_EQ(QApplication::clipboard()->text(),
            "No\tu1@x\tp1\tsmtp.gmail.com\t587\timap.gmail.com\t993\tYes\t");
  click_header(1);
  EXPECT_EQ(s.selected.size(), 4u);
  grid->_on_copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "u0@x\nu1@x\nu2@x\nu3@x");
}

TEST_F(GridFixture, CtrlVPastesFromTheAnchor) {
  fill(2);
  click(0, 1);
  // Three lines for two rows: the third is dropped. The line break at the end does not count as a
  // further, empty line that would blank a row.
  QApplication::clipboard()->setText("a@x\tpa\r\nb@x\tpb\r\nc@x\tpc\r\n");
  // Sent to the entry, because that is where the focus is after a click. A line edit left to
  // itself would put the whole clipboard into this one cell.
  QTest::keyClick(entry(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(grid->get_row_data(0).email, "a@x");
  EXPECT_EQ(grid->get_row_data(0).password, "pa");
  EXPECT_EQ(grid->get_row_data(1).email, "b@x");
  EXPECT_EQ(grid->num_rows(), 2) << "no row is added";
  EXPECT_EQ(entry()->text(), "a@x") << "the entry shows what was pasted into it";
}

// An entry holds one line of text, without control characters however they come: a NUL in an
// address would name another account's entry in the secret store. A password loses only a NUL.
TEST_F(GridFixture, PastedAndComposedTextLosesItsControlCharacters) {
  fill(1);
  click(0, 1);
  const QChar nul(0), escape(0x1b), del(0x7f);
  // The first cell is "a@x" followed by a NUL and an escape, and loses both. The second is "p",
  // NUL, "w", DEL, "d" and loses the NUL but keeps the DEL.
  QApplication::clipboard()->setText(QString("a@x") + nul + escape + "\tp" + nul + "w" + del + "d");
  QTest::keyClick(entry(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(grid->get_row_data(0).email, "a@x");
  EXPECT_EQ(grid->get_row_data(0).password, QString("pw") + del + "d") << "only the NUL goes";
  EXPECT_EQ(entry()->text(), "a@x");

  // An input method's text goes into the entry itself.
  entry()->selectAll();
  // Committed text reaches the line edit without key presses or a paste, so it needs a check of
  // its own. 0x85 is a control character above the ASCII range, and it has to go as well.
  QInputMethodEvent composed;
  composed.setCommitString(QString("b@") + nul + "y" + QChar(0x85) + "z");
  QApplication::sendEvent(entry(), &composed);
  EXPECT_EQ(grid->get_row_data(0).email, "b@yz");
  EXPECT_EQ(entry()->text(), "b@yz") << "the entry shows what the table holds";
}

TEST_F(GridFixture, TypingReachesTheTableAtOnce) {
  fill(1);
  click(0, 1);
  entry()->selectAll();
  QTest::keyClicks(entry(), "typed@x");
  // Neither Return nor a change of focus comes first: the table must be up to date after each key.
  EXPECT_EQ(grid->get_all_accounts().at(0).email, "typed@x");
}

TEST_F(GridFixture, FlashesAndTheCurrentCellMark) {
  fill(2);
  click(1, 2);
  EXPECT_EQ(background(1, 2), qcolor(THEME.grid_highlight));
  grid->highlight_row(1, qcolor(THEME.success_bg));
  // The flash covers all nine columns and wins over the mark of the current cell.
  for (int c = 0; c < 9; ++c) EXPECT_EQ(background(1, c), qcolor(THEME.success_bg)) << c;
  grid->reset_row_color(1);
  EXPECT_EQ(background(1, 2), AccountsModel::row_colour(1)) << "the mark goes with the reset";
  // Just the colour has gone: the cell is still the current one, so commands that act on it keep
  // working.
  EXPECT_EQ(grid->model_data().current_cell(), Cell(1, 2));
  grid->highlight_row(5, Qt::red);  // outside the grid: nothing
  grid->reset_row_color(5);
}

TEST_F(GridFixture, RowIdentitySurvivesInsertsAndDeletions) {
  fill(3);
  const RowId second = grid->row_id(1);
  const RowId third = grid->row_id(2);
  // Inserts at the top, moving `second` to row 2 and `third` to row 3. Deleting row 0 moves them
  // back to 1 and 2, and deleting row 1 then removes `second` and leaves `third` at 1.
  grid->add_row(std::nullopt, true);
  EXPECT_EQ(grid->row_of(second), 2);
  grid->delete_row(0);
  grid->delete_row(1);  // the row of `second`
  // An id whose row is gone gives no row, and not the row that moved into its place.
  EXPECT_EQ(grid->row_of(second), std::nullopt);
  EXPECT_EQ(grid->row_of(third), 1);
}

TEST_F(GridFixture, TheWheelScrollsTheGridWhereverThePointerIs) {
  fill(40);
  QScrollBar* bar = grid->verticalScrollBar();
  // Without overflow the bar could not move and the checks below would mean nothing.
  ASSERT_GT(bar->maximum(), 0);
  const int unit = std::max(1, grid->viewport()->height() / 10);
  auto turn = [&](int delta) {
    // Over the message list, delivered to the window as the windowing system does.
    QWidget* list = app->message_panel()->list_area();
    // The position lies over another widget on purpose. Sending the event to the native window
    // leaves it to the application to pass the movement on to the grid.
    const QPointF pos = list->mapTo(&root, list->rect().center());
    QWheelEvent wheel(pos, root.mapToGlobal(pos), {}, {0, delta}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(root.windowHandle(), &wheel);
  };
  // Starts five steps down, leaving room above for the upward turns. -240 is two notches down, 5
  // to 7 steps, and 120 is one notch up, back to 6.
  bar->setValue(5 * unit);
  turn(-240);
  EXPECT_EQ(bar->value(), 7 * unit);
  turn(120);
  EXPECT_EQ(bar->value(), 6 * unit);
  turn(60);
  EXPECT_EQ(bar->value(), 6 * unit) << "less than a notch scrolls nothing";
}

TEST_F(GridFixture, ScrollToRowPutsAFractionAtTheTop) {
  fill(40);
  QScrollBar* bar = grid->verticalScrollBar();
  grid->_scroll_to_row(20);
  // Maximum plus page step is the height of the whole content. If that is 1000, the top goes to
  // 400, or to the maximum when the bar cannot go that far.
  EXPECT_EQ(bar->value(), std::min(bar->maximum(), int(0.4 * (bar->maximum() + bar->pageStep()))));
  grid->_scroll_to_row(0);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(GridFixture, ScreenReadersSeeATableWithMaskedPasswords) {
  grid->load_accounts({account("a@x", "secret")});
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  QAccessibleTableInterface* t = table->tableInterface();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rowCount(), 1);
  EXPECT_EQ(t->columnCount(), 9);
  EXPECT_EQ(t->columnDescription(1), "Email");
  QAccessibleInterface* password = t->cellAt(0, 2);
  ASSERT_NE(password, nullptr);
  // One bullet for each of the six characters of "secret". The accessible name is text that other
  // programs can read, so it must not hold the password itself.
  EXPECT_EQ(password->text(QAccessible::Name), QString(6, QChar(0x2022)));
  EXPECT_EQ(t->cellAt(0, 1)->text(QAccessible::Name), "a@x");
}

TEST_F(GridFixture, ContextMenuHasItsItems) {
  QStringList labels;
  // Separators are written as dashes, so the comparison covers their place and the order of the
  // items too.
  for (QAction* a : grid->context_menu()->actions())
    labels << (a->isSeparator() ? "---" : a->text());
  EXPECT_EQ(labels, (QStringList{"📋 Copy        Ctrl+C", "☑ Select All   Ctrl+A", "---",
                                 "☐ Clear Selection"}));
}

TEST_F(GridFixture, DragsSelectFromTheAnchorAndStopAtTheGridsEdge) {
  fill(4);
  GridSelection& s = grid->selection();
  QHeaderView* side = grid->verticalHeader();
  QHeaderView* top = grid->horizontalHeader();
  // From a row number over a column header: only the anchor's row.
  QTest::mousePress(side->viewport(), Qt::LeftButton, {},
                    QPoint(side->width() / 2, side->sectionViewportPosition(1) + 5));
  // The widget that was pressed keeps receiving the mouse until the release, so each target has to
  // be expressed in the coordinates of the row numbers, wherever the pointer is.
  auto from = [&](QWidget* w, QPoint p) {
    return side->viewport()->mapFromGlobal(w->mapToGlobal(p));
  };
  QTest::mouseMove(
      side->viewport(),
      from(top->viewport(), QPoint(top->sectionViewportPosition(4) + 10, top->height() / 2)));
  // One row of 9 columns. A column header has no row to extend to, so the selection falls back to
  // the anchor's row.
  EXPECT_EQ(s.selected.size(), 9u);
  EXPECT_TRUE(s.is_selected(1, 0) && s.is_selected(1, 8));
  // Over cells: whole rows from the anchor's row.
  QTest::mouseMove(side->viewport(), from(grid->viewport(), cell_centre(3, 2)));
  // Rows 1 to 3 with 9 columns each. The column under the pointer plays no part in a drag that
  // began on a row number.
  EXPECT_EQ(s.selected.size(), 27u);
  // Outside the grid: the selection stays as the last movement inside made it.
  QTest::mouseMove(side->viewport(), from(&root, QPoint(800, 700)));
  EXPECT_EQ(s.selected.size(), 27u);
  QTest::mouseRelease(side->viewport(), Qt::LeftButton);
}

TEST_F(GridFixture, RightClickOpensTheMenuWithoutTouchingTheSelection) {
  fill(2);
  click(1, 1);
  const auto before = grid->selection().selected;
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell_centre(0, 3));
  EXPECT_TRUE(wait_until([&] { return grid->context_menu()->isVisible(); }));
  grid->context_menu()->hide();
  EXPECT_EQ(grid->selection().selected, before);
  EXPECT_EQ(grid->selection().anchor, Cell(1, 1));
}

TEST_F(GridFixture, TickBoxesChangeOnlyByAClick) {
  fill(3);
  GridSelection& s = grid->selection();
  // Ticks row 2 by a click first, so that the loop below can show that the keys neither set a tick
  // nor clear one.
  click(2, 0);
  EXPECT_TRUE(grid->get_row_data(2).select);
  // Keys pressed while the grid has the focus touch no tick box, open no entry and leave the
  // cell selection alone: only Ctrl+C and Ctrl+A belong to the grid.
  grid->setFocus();
  const auto selected = s.selected;
  // In a stock item view Space and Select toggle a tick box, F2 opens an editor, the arrows move
  // the current cell and a letter searches. None of that may happen here.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Down, Qt::Key_Space, Qt::Key_Up, Qt::Key_U,
                            Qt::Key_Return, Qt::Key_F2, Qt::Key_Select, Qt::Key_Space})
    QTest::keyClick(grid, key);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(grid->get_row_data(r).select, r == 2) << r;
  // No entry may have taken the focus from the grid.
  EXPECT_EQ(focused(), Cell(-1, -1));
  EXPECT_EQ(s.selected, selected);
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(s.selected.size(), 27u) << "Ctrl+A still selects all";
}

TEST_F(GridFixture, APressOnATickBoxThatBecomesADragSelectsWithoutTicking) {
  fill(4);
  GridSelection& s = grid->selection();
  click(1, 1);  // the anchor
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell_centre(3, 0));
  EXPECT_FALSE(grid->get_row_data(3).select) << "the press alone changes nothing";
  // One pixel each way is below the distance at which Qt counts a movement as a drag, so the
  // selection stays at the anchor cell.
  QTest::mouseMove(grid->viewport(), cell_centre(3, 0) + QPoint(1, 1));  // jitter: a click
  EXPECT_EQ(s.selected.size(), 1u);
  // 12 pixels are beyond Qt's default drag distance of 10. The distance alone starts the drag,
  // although the pointer has not left the cell.
  QTest::mouseMove(grid->viewport(), cell_centre(3, 0) + QPoint(12, 0));  // still on the box
  EXPECT_EQ(s.selected.size(), 6u) << "a drag: rows 1-3 of columns 0-1";
  QTest::mouseMove(grid->viewport(), cell_centre(3, 2));
  EXPECT_EQ(s.selected.size(), 6u) << "rows 1-3 of columns 1-2";
  // Comes back to the cell of the press before letting go, so that press and release are on the
  // same tick box. The drag in between must still keep it from being ticked.
  QTest::mouseMove(grid->viewport(), cell_centre(3, 0));
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, cell_centre(3, 0));
  EXPECT_FALSE(grid->get_row_data(3).select) << "a drag is no click";

  // A press, then the release over another cell: no click either.
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell_centre(0, 0));
  // A click needs press and release on one cell; here the release lands on the address next to the
  // tick box.
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, cell_centre(0, 1));
  EXPECT_FALSE(grid->get_row_data(0).select);

  // A hand's jitter within the drag distance is still a click; a double click is two.
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell_centre(0, 0));
  QTest::mouseMove(grid->viewport(), cell_centre(0, 0) + QPoint(1, 1));
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, cell_centre(0, 0) + QPoint(1, 1));
  EXPECT_TRUE(grid->get_row_data(0).select);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell_centre(0, 0));
  EXPECT_TRUE(grid->get_row_data(0).select);
  EXPECT_EQ(s.selected.size(), 6u) << "clicks on tick boxes leave the selection alone";
}

TEST_F(GridFixture, NoDragOutlivesItsPress) {
  fill(2);
  GridSelection& s = grid->selection();
  // A press beside the cells or below the row numbers, then a move over a cell: no drag
  // from the old anchor.
  QHeaderView* side = grid->verticalHeader();
  // Two rows leave free space at the bottom of the window. One position is in the cell area and
  // the other beside it, under the row numbers.
  const struct {
    QWidget* widget;
    QPoint pos;
  } presses[] = {{grid->viewport(), QPoint(40, grid->viewport()->height() - 5)},
                 {side->viewport(), QPoint(side->width() / 2, side->viewport()->height() - 5)}};
  for (const auto& p : presses) {
    // Makes sure that the position really is below the last row, or the press would start a proper
    // drag.
    ASSERT_FALSE(grid->indexAt(p.pos).isValid());
    // Leaves an anchor at (1,1), which a drag begun by mistake would extend from.
    click(1, 1);
    ASSERT_EQ(focused(), Cell(1, 1));
    // The entry lies over its cell and takes this press and release, so the grid may not rely on
    // seeing a release to end a drag.
    QTest::mouseClick(entry(), Qt::LeftButton, {}, QPoint(5, 5));  // the entry gets the release
    EXPECT_FALSE(grid->dragging());
    QTest::mousePress(p.widget, Qt::LeftButton, {}, p.pos);
    EXPECT_FALSE(grid->dragging());
    const QPoint over_cell =
        p.widget->mapFromGlobal(grid->viewport()->mapToGlobal(cell_centre(0, 3)));
    QTest::mouseMove(p.widget, over_cell);
    QTest::mouseRelease(p.widget, Qt::LeftButton, {}, over_cell);
    // A drag from the old anchor to (0,3) would have selected six cells.
    EXPECT_EQ(s.selected, (std::set<Cell>{{1, 1}}));
  }
}

TEST_F(GridFixture, ReturnAndUpAtTheEdgesBringTheEntryIntoView) {
  fill(40);
  QScrollBar* bar = grid->verticalScrollBar();
  auto in_view = [&](int r, int c) {
    return grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(r, c)));
  };
  grid->focus_cell(39, 3);
  // Scrolls the focused entry out of sight. It keeps the focus, which is the situation the key
  // press has to deal with.
  bar->setValue(0);
  ASSERT_FALSE(in_view(39, 3));
  // On the last row the focus stays where it is, so no change of focus can bring the cell into
  // view. The key itself has to do it.
  QTest::keyClick(entry(), Qt::Key_Return);
  EXPECT_EQ(focused(), Cell(39, 3));
  EXPECT_TRUE(in_view(39, 3));

  grid->focus_cell(0, 2);
  // The same at the other end: Up on row 0 moves nothing, but the grid has to return to the very
  // top.
  bar->setValue(bar->maximum());
  QTest::keyClick(entry(), Qt::Key_Up);
  EXPECT_EQ(focused(), Cell(0, 2));
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(GridFixture, TheFocusedEntryShowsFlashesAndResets) {
  fill(2);
  click(1, 2);
  ASSERT_EQ(focused(), Cell(1, 2));
  // What is painted inside the entry, right of its text.
  auto painted = [&] {
    const QRect r = grid->visualRect(grid->model()->index(1, 2));
    return grid->viewport()->grab().toImage().pixelColor(r.right() - 6, r.center().y());
  };
  EXPECT_EQ(painted(), qcolor(THEME.grid_highlight)) << "the current-cell mark";
  grid->highlight_row(1, qcolor(THEME.success_bg));
  EXPECT_EQ(painted(), qcolor(THEME.success_bg));
  // A second flash replaces the first with no reset between them.
  grid->highlight_row(1, qcolor(THEME.error_bg));
  EXPECT_EQ(painted(), qcolor(THEME.error_bg));
  grid->reset_row_color(1);
  EXPECT_EQ(painted(), AccountsModel::row_colour(1)) << "still focused, in the row colour";
  EXPECT_EQ(focused(), Cell(1, 2));

  // Selected, then deselected by "Clear Selection" while it keeps the focus.
  QTest::keyClick(entry(), Qt::Key_Up);
  QTest::keyClick(entry(), Qt::Key_Down);
  EXPECT_EQ(painted(), qcolor(THEME.grid_highlight));
  // Selects the cell directly, because a click would also change other state.
  grid->selection()._sel(1, 2);
  // "Clear Selection" is the last item, as the test of the context menu pins down, so adding an
  // item after it would break this line.
  grid->context_menu()->actions().last()->trigger();
  EXPECT_EQ(painted(), AccountsModel::row_colour(1));
}
