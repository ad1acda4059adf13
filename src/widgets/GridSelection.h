// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// Where the grids' selection rules differ.
struct GridSelectionPolicy {
  // Shift+ and Ctrl+clicks on cells set the drag mode to "cell"; Shift+clicks on row numbers
  // set it to "row".
  bool modifier_clicks_set_mode = true;
  // Pairs with a negative coordinate are not added.
  bool ignore_negative = true;
};

// Spreadsheet-style cell selection shared by the program's grids: single cells, rectangles
// from an anchor, cells toggled one by one, whole rows, whole columns, everything; copy as
// tab-separated text and paste of such text. Coordinates are data rows and data columns
// counted from 0; -1 stands for "no row" (a column header) or "no column" (a row number).
// Rows hidden by a filter keep their indexes and take part in every range.
class GridSelection {
 public:
  using Cell = std::pair<int, int>;  // (row, column)
  enum class DragMode { Cell, Row, Col };

  using Policy = GridSelectionPolicy;

  explicit GridSelection(Policy policy = {}) : policy_(policy) {}

  std::set<Cell> selected;
  std::optional<Cell> anchor;
  DragMode _drag_mode = DragMode::Cell;

  // Called for every cell that is selected or deselected (true/false), so the grid can colour
  // it, and once after every operation that changed `selected`.
  std::function<void(int, int, bool)> on_cell;
  std::function<void()> on_change;

  bool is_selected(int r, int c) const { return selected.count({r, c}) > 0; }

  void _sel(int r, int c);
  void _desel(int r, int c);
  void clear_selection();
  // Back to the state of a new grid: nothing selected, no anchor, drag mode "cell".
  void reset();

  void cell_click(int r, int c);
  void cell_shift_click(int r, int c);
  void cell_ctrl_click(int r, int c);
  void row_num_click(int r, int columns);
  void row_num_shift_click(int r, int columns);
  void header_click(int c, int rows);
  // The pointer moved, with the left button held, over the position (r, c).
  void drag_to(int r, int c, int rows, int columns);
  void select_all(int rows, int columns);
  // `count` rows were put in before the first: the selection stays on the same cells.
  void rows_inserted_at_top(int count);

  // Tab-separated lines over the bounding rows and columns of the selection; an unselected
  // cell inside gives an empty value. Empty when nothing is selected.
  QString copy_text(const std::function<QString(int, int)>& cell_text) const;

  struct PasteValue {
    int row;
    int column;
    QString value;  // trimmed
  };
  // Where each value of a pasted text goes from the origin: line i, value j to (r0+i, c0+j),
  // dropping cells beyond the grid and in columns `writable` refuses. Line feeds at the end
  // are ignored.
  static std::vector<PasteValue> paste_plan(Cell origin, const QString& text, int rows, int columns,
                                            const std::function<bool(int)>& writable);

 private:
  void select_rect(int r0, int r1, int c0, int c1);
  void add(int r, int c);
  void clear_quietly();
  void changed() {
    if (on_change) on_change();
  }
  Policy policy_;
};
