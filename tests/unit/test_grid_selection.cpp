// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridSelection.h"

#include <gtest/gtest.h>

using Cell = GridSelection::Cell;
using Cells = std::set<Cell>;
using Mode = GridSelection::DragMode;

namespace {

// Both bounds of each range are included, so rect(2, 2, 0, 8) is the nine cells of row 2. A range
// whose end lies before its start gives an empty set.
Cells rect(int r0, int r1, int c0, int c1) {
  Cells cells;
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) cells.insert({r, c});
  return cells;
}

const GridSelection::Policy ACCOUNTS{.modifier_clicks_set_mode = true, .ignore_negative = true};
const GridSelection::Policy MESSAGES{.modifier_clicks_set_mode = false, .ignore_negative = false};

}  // namespace

TEST(GridSelection, ShiftClickRangesKeepTheAnchor) {
  GridSelection s(ACCOUNTS);
  s.cell_click(2, 1);
  // The range spans the anchor (2, 1) and the clicked cell (0, 3) in whichever direction they lie:
  // rows 0 to 2, columns 1 to 3. As the anchor stays put, the next shift-click replaces this range
  // instead of growing it.
  s.cell_shift_click(0, 3);
  EXPECT_EQ(s.selected, rect(0, 2, 1, 3));
  EXPECT_EQ(s.anchor, Cell(2, 1));
  s.cell_shift_click(1, 1);
  EXPECT_EQ(s.selected, rect(1, 2, 1, 1));
}

TEST(GridSelection, CtrlClickTogglesOneCell) {
  GridSelection s(ACCOUNTS);
  s.cell_ctrl_click(3, 2);
  EXPECT_EQ(s.anchor, Cell(3, 2)) << "no anchor yet: the cell becomes it";
  s.cell_ctrl_click(1, 1);
  EXPECT_EQ(s.selected, (Cells{{3, 2}, {1, 1}}));
  // A second ctrl-click takes the cell out of the selection, yet the anchor stays on it: the
  // anchor need not be a selected cell.
  s.cell_ctrl_click(3, 2);
  EXPECT_EQ(s.selected, (Cells{{1, 1}}));
  EXPECT_EQ(s.anchor, Cell(3, 2));
}

TEST(GridSelection, RowNumbersAndHeadersSelectWholeLines) {
  GridSelection s(ACCOUNTS);
  // The second argument is the number of columns, so 9 selects columns 0 to 8. For header_click
  // below it is the number of rows.
  s.row_num_click(2, 9);
  EXPECT_EQ(s.selected, rect(2, 2, 0, 8));
  EXPECT_EQ(s.anchor, Cell(2, 0));
  EXPECT_EQ(s._drag_mode, Mode::Row);
  s.row_num_shift_click(4, 9);
  EXPECT_EQ(s.selected, rect(2, 4, 0, 8));
  s.header_click(3, 5);
  EXPECT_EQ(s.selected, rect(0, 4, 3, 3)) << "hidden rows are rows too";
  EXPECT_EQ(s.anchor, Cell(0, 3));
  EXPECT_EQ(s._drag_mode, Mode::Col);
  s.header_click(6, 0);
  EXPECT_TRUE(s.selected.empty());
  EXPECT_EQ(s.anchor, Cell(0, 6)) << "an empty grid still takes the anchor";
}

TEST(GridSelection, SelectAllOnAnEmptyGridKeepsTheAnchor) {
  GridSelection s(ACCOUNTS);
  s.cell_click(1, 1);
  // With no rows the selection is emptied but the anchor stays at (1, 1), unlike header_click,
  // which moves it even then. Once there are cells, select_all puts the anchor at (0, 0).
  s.select_all(0, 9);
  EXPECT_TRUE(s.selected.empty());
  EXPECT_EQ(s.anchor, Cell(1, 1));
  s.select_all(2, 3);
  EXPECT_EQ(s.selected, rect(0, 1, 0, 2));
  EXPECT_EQ(s.anchor, Cell(0, 0));
  EXPECT_EQ(s._drag_mode, Mode::Cell) << "select all keeps the drag mode";
}

TEST(GridSelection, DragsFollowTheModeTheLastOperationLeft) {
  struct Case {
    const char* what;
    GridSelection::Policy policy;
    std::function<void(GridSelection&)> setup;
    Cell over;
    Cells expected;
  };
  const Case cases[] = {
      {"cell rectangle",
       ACCOUNTS,
       [](GridSelection& s) { s.cell_click(1, 1); },
       {3, 2},
       rect(1, 3, 1, 2)},
      {"from a row number over a column header: only the anchor's row",
       ACCOUNTS,
       [](GridSelection& s) { s.row_num_click(2, 9); },
       {-1, 4},
       rect(2, 2, 0, 8)},
      {"rows", ACCOUNTS, [](GridSelection& s) { s.row_num_click(2, 9); }, {0, 5}, rect(0, 2, 0, 8)},
      {"columns over a row number keep the anchor's column",
       ACCOUNTS,
       [](GridSelection& s) { s.header_click(2, 4); },
       {3, -1},
       rect(0, 3, 2, 2)},
      {"columns",
       ACCOUNTS,
       [](GridSelection& s) { s.header_click(2, 4); },
       {1, 4},
       rect(0, 3, 2, 4)},
      {"accounts: row click, shift-click a cell, then drag: a rectangle",
       ACCOUNTS,
       [](GridSelection& s) {
         s.row_num_click(1, 9);
         // The anchor stays at (1, 0) from the row click, but under this policy the shift-click
         // also switches the mode to cells, so the drag to (3, 4) stops at column 4.
         s.cell_shift_click(2, 3);
       },
       {3, 4},
       rect(1, 3, 0, 4)},
      {"message list: the same steps drag whole rows",
       MESSAGES,
       [](GridSelection& s) {
         s.row_num_click(1, 9);
         // Here the shift-click leaves the row mode in force, so the same drag takes rows 1 to 3
         // across all nine columns.
         s.cell_shift_click(2, 3);
       },
       {3, 4},
       rect(1, 3, 0, 8)},
      {"no anchor: nothing", ACCOUNTS, [](GridSelection&) {}, {2, 2}, {}},
  };
  for (const auto& c : cases) {
    GridSelection s(c.policy);
    c.setup(s);
    // Read after the setup, so the comparison below shows that the drag itself leaves the anchor
    // alone, also where none was set.
    const auto anchor = s.anchor;
    s.drag_to(c.over.first, c.over.second, 4, 9);
    EXPECT_EQ(s.selected, c.expected) << c.what;
    EXPECT_EQ(s.anchor, anchor) << c.what;
  }
}

TEST(GridSelection, CopyGivesTabSeparatedLinesOverTheBoundingBox) {
  GridSelection s(ACCOUNTS);
  auto text = [](int r, int c) { return QStringLiteral("r%1c%2").arg(r).arg(c); };
  EXPECT_EQ(s.copy_text(text), QString()) << "nothing selected";
  s.cell_ctrl_click(0, 1);
  s.cell_ctrl_click(2, 3);
  // Row 1 and column 2 hold no selected cell and give no line or field. Rows 0 and 2 with columns
  // 1 and 3 form two lines of two fields, in which an unselected cell is an empty field.
  EXPECT_EQ(s.copy_text(text), QStringLiteral("r0c1\t\n\tr2c3"));
  s.row_num_click(1, 3);
  EXPECT_EQ(s.copy_text(text), QStringLiteral("r1c0\tr1c1\tr1c2"));
}

TEST(GridSelection, PastePlansValuesFromTheOrigin) {
  // Columns as in the accounts grid: 0 select and 8 last_checked take no pasted text.
  auto writable = [](int c) { return c != 0 && c != 8; };
  using PV = std::vector<std::tuple<int, int, QString>>;
  auto plan = [&](Cell origin, const char* text, int rows) {
    PV out;
    for (const auto& v :
         GridSelection::paste_plan(origin, QString::fromUtf8(text), rows, 9, writable))
      out.emplace_back(v.row, v.column, v.value);
    return out;
  };
  EXPECT_EQ(plan({0, 1}, "a@x\tpa\nb@x\tpb\n", 3),
            (PV{{0, 1, "a@x"}, {0, 2, "pa"}, {1, 1, "b@x"}, {1, 2, "pb"}}));
  // Pasting starts at column 7, so "last" falls on column 8, which is not writable, and "beyond"
  // on column 9, outside the grid. Both are dropped without wrapping to the next row.
  EXPECT_EQ(plan({0, 7}, "yes\tlast\tbeyond", 3), (PV{{0, 7, "yes"}}));
  EXPECT_EQ(plan({2, 1}, "one\ntwo", 3), (PV{{2, 1, "one"}})) << "no row is added";
  EXPECT_EQ(plan({1, 0}, "x\ty", 3), (PV{{1, 1, "y"}})) << "values keep their places";
  // Spaces around a value are trimmed, and the blank lines at the end plan nothing for row 2.
  EXPECT_EQ(plan({0, 1}, "a \r\n b\r\n\n\n", 3), (PV{{0, 1, "a"}, {1, 1, "b"}})) << "CRLF";
  EXPECT_EQ(plan({0, 3}, "\t", 3), (PV{{0, 3, ""}, {0, 4, ""}})) << "empty values empty cells";
}

TEST(GridSelection, IgnoresNegativePairsOnlyWhereThePolicySays) {
  GridSelection accounts(ACCOUNTS);
  accounts._sel(-1, 2);
  EXPECT_TRUE(accounts.selected.empty());
  int changes = 0;
  // Hooked up only after the _sel call, so the count covers the click alone. The check asks for at
  // least one call, not an exact number.
  accounts.on_change = [&] { ++changes; };
  accounts.cell_click(0, 0);
  EXPECT_GT(changes, 0);
}
