// SPDX-License-Identifier: GPL-3.0-or-later
// The accounts grid under the pointer as the window system moves it: drags that start in a
// cell or in the entry being edited, and the tick box under the pointer.
#include "GridFixture.h"
#include "Theme.h"

#include <QClipboard>
#include <QWindow>

namespace {

// The pointer as the window system moves it: events go to the window, and Qt hands them to
// whichever widget holds the press, as it does for a user.
struct PointerFixture : GridFixture {
  QWindow* window() { return root.windowHandle(); }
  QPoint at(int r, int c) { return grid->viewport()->mapTo(&root, cell_centre(r, c)); }
  void press(int r, int c, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(window(), Qt::LeftButton, mods, at(r, c));
  }
  void move(int r, int c) { QTest::mouseMove(window(), at(r, c)); }
  void release(int r, int c) { QTest::mouseRelease(window(), Qt::LeftButton, {}, at(r, c)); }
  // The keys as the window system delivers them: to the widget with the keyboard focus.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
    QTest::keyClick(QApplication::focusWidget(), k, mods);
  }
};

}  // namespace

// A drag that starts in a cell ends with the focus on the grid, wherever the press was: on a
// cell, on the entry being edited, with Shift or Ctrl on that entry. Ctrl+C then copies the
// rectangle and Ctrl+V pastes into no entry.
TEST_F(PointerFixture, ADragFromACellSelectsARectangleAndGivesTheFocusToTheGrid) {
  const struct {
    const char* name;
    Cell focused_first;  // the entry being edited before the press, or (-1, -1)
    Qt::KeyboardModifiers mods;
  } cases[] = {
      {"a plain press on a cell", {-1, -1}, {}},
      {"a plain press on the entry being edited", {0, 1}, {}},
      {"a Shift-press on the entry being edited", {0, 1}, Qt::ShiftModifier},
      {"a Ctrl-press on the entry being edited", {0, 1}, Qt::ControlModifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill(4);
    GridSelection& s = grid->selection();
    click(0, 1);  // the anchor
    if (c.focused_first.first < 0) grid->setFocus();
    ASSERT_EQ(focused(), c.focused_first);
    press(0, 1, c.mods);
    move(1, 2);
    move(2, 3);
    EXPECT_EQ(s.selected.size(), 9u) << "rows 0-2 of columns 1-3";
    release(2, 3);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the pointer is free after the release";
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(focused(), Cell(-1, -1));

    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              "u0@x\tp0\tsmtp.gmail.com\nu1@x\tp1\tsmtp.gmail.com\nu2@x\tp2\tsmtp.gmail.com");
    QApplication::clipboard()->setText("pasted");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid->get_row_data(0).email, "u0@x");
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(s.selected.size(), 36u);
  }
}

// A hand's jitter while clicking into a cell is no drag: the entry keeps the focus and the
// text typed next goes into it.
TEST_F(PointerFixture, AClickWithJitterLeavesTheFocusInTheEntry) {
  fill(2);
  press(1, 2);
  QTest::mouseMove(window(), at(1, 2) + QPoint(1, 1));
  QTest::mouseRelease(window(), Qt::LeftButton, {}, at(1, 2) + QPoint(1, 1));
  ASSERT_EQ(focused(), Cell(1, 2));
  entry()->selectAll();
  QTest::keyClicks(entry(), "typed");
  EXPECT_EQ(grid->get_row_data(1).password, "typed");
  EXPECT_EQ(grid->selection().selected, (std::set<Cell>{{1, 2}}));
}

// The tick box shows `grid_highlight` while the pointer is over it, a flash's colour while its
// row flashes, and after the flash's reset the row colour (the reset takes that colour too).
TEST_F(PointerFixture, TheTickBoxUnderThePointerShowsItsActiveColour) {
  fill(3);
  auto corner = [&](int r) {  // the tick box's own background, beside its indicator
    const QRect cell = grid->visualRect(grid->model()->index(r, 0));
    return grid->viewport()->grab().toImage().pixelColor(cell.left() + 3, cell.top() + 3);
  };
  auto point_at = [&](int r, int c) { QTest::mouseMove(window(), at(r, c)); };
  point_at(1, 3);
  EXPECT_EQ(corner(1), AccountsModel::row_colour(1)) << "not pointed at";
  point_at(1, 0);
  EXPECT_EQ(corner(1), qcolor(THEME.grid_highlight));
  EXPECT_EQ(corner(2), AccountsModel::row_colour(2));
  grid->highlight_row(1, qcolor(THEME.success_bg));
  EXPECT_EQ(corner(1), qcolor(THEME.success_bg));
  grid->reset_row_color(1);
  EXPECT_EQ(corner(1), AccountsModel::row_colour(1));
  point_at(2, 0);
  EXPECT_EQ(corner(2), qcolor(THEME.grid_highlight)) << "other rows keep theirs";
  EXPECT_EQ(corner(1), AccountsModel::row_colour(1));
  app->add_account_row();  // a rebuild makes every tick box afresh: the reset row is row 2 now
  point_at(3, 3);
  point_at(2, 0);
  EXPECT_EQ(corner(2), qcolor(THEME.grid_highlight));
}

// A short movement into the next cell is a drag, however short: only jitter within the pressed
// cell stays a click.
TEST_F(PointerFixture, AShortMoveIntoTheNextCellExtendsTheSelection) {
  fill(3);
  const QRect cell = grid->visualRect(grid->model()->index(0, 1));
  const QPoint near_bottom =
      grid->viewport()->mapTo(&root, QPoint(cell.center().x(), cell.bottom() - 1));
  const QPoint below = near_bottom + QPoint(0, 4);  // into row 1
  ASSERT_LT(4, QApplication::startDragDistance());
  QTest::mousePress(window(), Qt::LeftButton, {}, near_bottom);
  QTest::mouseMove(window(), below);
  QTest::mouseRelease(window(), Qt::LeftButton, {}, below);
  EXPECT_EQ(grid->selection().selected, (std::set<Cell>{{0, 1}, {1, 1}}));
  EXPECT_TRUE(grid->hasFocus());
}
