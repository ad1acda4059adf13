// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridSelection.h"

#include <QStringList>
#include <algorithm>

// Keeps the set of selected cells and turns clicks and drags into changes of it, and converts
// between cells and tab-separated text. A handler that starts a new range reports the old cells
// off, adds the new ones through select_rect and add, and then calls changed() once for the whole
// operation. `anchor` and `_drag_mode` outlive a click: later shift-clicks start from the anchor,
// and drag_to reads both to extend cells, rows or columns.
void GridSelection::add(int r, int c) {
  if (policy_.ignore_negative && (r < 0 || c < 0)) return;
  selected.insert({r, c});
  if (on_cell) on_cell(r, c, true);
}

void GridSelection::clear_quietly() {
  // The set is still full while the callbacks run, so is_selected() stays true for these cells
  // until the loop ends. A callback must not change `selected`, which is being iterated.
  if (on_cell)
    for (const auto& [r, c] : selected) on_cell(r, c, false);
  selected.clear();
}

void GridSelection::_sel(int r, int c) {
  add(r, c);
  changed();
}

void GridSelection::_desel(int r, int c) {
  selected.erase({r, c});
  if (on_cell) on_cell(r, c, false);
  changed();
}

void GridSelection::clear_selection() {
  clear_quietly();
  changed();
}

// Unlike clear_selection, this does not report the dropped cells through on_cell; the grid hears
// only on_change.
void GridSelection::reset() {
  selected.clear();
  anchor.reset();
  _drag_mode = DragMode::Cell;
  changed();
}

void GridSelection::select_rect(int r0, int r1, int c0, int c1) {
  // The corners may come in either order: rows 5 to 2 select the same cells as 2 to 5.
  for (int r = std::min(r0, r1); r <= std::max(r0, r1); ++r)
    for (int c = std::min(c0, c1); c <= std::max(c0, c1); ++c) add(r, c);
}

void GridSelection::cell_click(int r, int c) {
  clear_quietly();
  anchor = Cell{r, c};
  _drag_mode = DragMode::Cell;
  _sel(r, c);
}

void GridSelection::cell_shift_click(int r, int c) {
  // Without an anchor the clicked cell becomes one and is selected alone. An existing anchor
  // stays, so repeated shift-clicks redraw the range from the same corner.
  if (!anchor) anchor = Cell{r, c};
  if (policy_.modifier_clicks_set_mode) _drag_mode = DragMode::Cell;
  clear_quietly();
  select_rect(anchor->first, r, anchor->second, c);
  changed();
}

void GridSelection::cell_ctrl_click(int r, int c) {
  if (!anchor) anchor = Cell{r, c};
  if (policy_.modifier_clicks_set_mode) _drag_mode = DragMode::Cell;
  if (is_selected(r, c))
    _desel(r, c);
  else
    _sel(r, c);
}

void GridSelection::row_num_click(int r, int columns) {
  clear_quietly();
  anchor = Cell{r, 0};
  _drag_mode = DragMode::Row;
  select_rect(r, r, 0, columns - 1);
  changed();
}

void GridSelection::row_num_shift_click(int r, int columns) {
  if (!anchor) anchor = Cell{r, 0};
  if (policy_.modifier_clicks_set_mode) _drag_mode = DragMode::Row;
  clear_quietly();
  select_rect(anchor->first, r, 0, columns - 1);
  changed();
}

void GridSelection::header_click(int c, int rows) {
  clear_quietly();
  anchor = Cell{0, c};
  _drag_mode = DragMode::Col;
  // An empty grid would pass 0 and -1, which select_rect puts in order as -1 to 0, selecting a row
  // 0 that does not exist.
  if (rows > 0) select_rect(0, rows - 1, c, c);
  changed();
}

void GridSelection::drag_to(int r, int c, int rows, int columns) {
  if (!anchor) return;
  const auto [r0, c0] = *anchor;
  // Over a header or row number, the missing coordinate falls back to the anchor's: with anchor
  // (3, 2), the position (-1, 5) counts as (3, 5).
  const int tr = r < 0 ? r0 : r;
  const int tc = c < 0 ? c0 : c;
  // The range is rebuilt from the anchor on each move, so cells drop out again when the pointer
  // moves back.
  clear_quietly();
  switch (_drag_mode) {
    case DragMode::Row:
      select_rect(r0, tr, 0, columns - 1);
      break;
    case DragMode::Col:
      if (rows > 0) select_rect(0, rows - 1, c0, tc);
      break;
    case DragMode::Cell:
      select_rect(r0, tr, c0, tc);
      break;
  }
  changed();
}

void GridSelection::select_all(int rows, int columns) {
  clear_quietly();
  if (rows > 0) {
    select_rect(0, rows - 1, 0, columns - 1);
    anchor = Cell{0, 0};
  }
  changed();
}

QString GridSelection::copy_text(const std::function<QString(int, int)>& cell_text) const {
  if (selected.empty()) return {};
  std::set<int> rows, cols;
  // Only rows and columns that hold a selected cell are kept. Selecting (0, 0) and (2, 3) gives
  // two lines of two values, the first ending and the second starting with a tab.
  for (const auto& [r, c] : selected) rows.insert(r), cols.insert(c);
  QStringList lines;
  for (int r : rows) {
    QStringList values;
    for (int c : cols) values << (is_selected(r, c) ? cell_text(r, c) : QString());
    lines << values.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n'));
}

std::vector<GridSelection::PasteValue> GridSelection::paste_plan(
    Cell origin, const QString& text, int rows, int columns,
    const std::function<bool(int)>& writable) {
  QString body = text;
  while (body.endsWith(QLatin1Char('\n'))) body.chop(1);
  std::vector<PasteValue> plan;
  const QStringList lines = body.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    // With origin (2, 1), the text "a\tb\nc" puts a at (2, 1), b at (2, 2) and c at (3, 1). An
    // empty text still splits into one empty value, planned for the origin.
    const QStringList values = lines[i].split(QLatin1Char('\t'));
    for (int j = 0; j < values.size(); ++j) {
      const int r = origin.first + i, c = origin.second + j;
      if (r < 0 || r >= rows || c < 0 || c >= columns || !writable(c)) continue;
      // Trimming also removes the carriage return left on the last value of a line that ends in CR
      // LF.
      plan.push_back({r, c, values[j].trimmed()});
    }
  }
  return plan;
}

void GridSelection::rows_inserted_at_top(int count) {
  std::set<Cell> moved;
  for (const auto& [r, c] : selected) moved.emplace(r + count, c);
  selected = std::move(moved);
  if (anchor) anchor->first += count;
  changed();
}
