// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccountsModel.h"
#include "AccountsTable.h"

#include "SpreadsheetView.h"

#include <functional>
#include <utility>

class AccountsCellDelegate;
class QMenu;

// The editable accounts grid: one row per account with a tick box, an entry per text field
// (the password masked) and a read-only last-checked cell. Cells are selected, copied and
// pasted like a spreadsheet's; Return, Up, Down, Tab and Shift+Tab move between entries.
class ExcelGrid : public SpreadsheetView, public AccountsTable {
  Q_OBJECT

 public:
  explicit ExcelGrid(QWidget* parent = nullptr);
  ~ExcelGrid() override;

  AccountsModel& model_data() { return *model_; }
  const AccountsModel& model_data() const { return *model_; }
  GridSelection& selection() { return model_->selection; }

  // The table's operations.
  int add_row(const std::optional<Account>& values = std::nullopt, bool at_top = false);
  void delete_row(int row);
  void clear_all() override;
  void load_accounts(const std::vector<Account>& accounts) override;
  std::vector<Account> get_all_accounts() const override { return model_->get_all_accounts(); }
  std::vector<std::pair<int, Account>> get_selected_accounts() const {
    return model_->get_selected_accounts();
  }
  Account get_row_data(int row) const { return model_->get_row_data(row); }
  // The first row whose address is `email` (trimmed, as the records give it), if any.
  std::optional<int> first_row_of(const QString& email) const {
    for (int r = 0; r < num_rows(); ++r)
      if (model_->get_row_data(r).email == email) return r;
    return std::nullopt;
  }
  void set_cell_value(int row, std::string_view key, const QVariant& value) {
    model_->set_cell_value(row, key, value);
  }
  std::optional<int> get_current_row() const { return model_->get_current_row(); }
  void select_all() { model_->select_all(); }
  void deselect_all() { model_->deselect_all(); }
  void highlight_row(int row, const QColor& colour) { model_->highlight_row(row, colour); }
  void reset_row_color(int row) { model_->reset_row_color(row); }
  void filter_rows(const QString& query);
  int num_rows() const { return model_->num_rows(); }

  // Rows by identity, for work that reports back after rows may have moved.
  RowId row_id(int row) const { return model_->row_id(row); }
  std::optional<int> row_of(RowId id) const { return model_->row_of(id); }

  // Keyboard focus into a cell's entry, which becomes the current cell.
  void focus_cell(int row, int column, bool scroll = true);
  void _scroll_to_row(int row);
  void _on_copy();
  void _on_select_all();
  void _on_paste();
  QMenu* context_menu() const { return menu_; }

  // Navigation from the entry at (row, column) by key; used by the entries.
  void _move_down(int row, int column);
  void _move_up(int row, int column);
  void _on_tab(int row, int column);
  void _on_shift_tab(int row, int column);
  static std::optional<int> _next_editable_col(int column);
  static std::optional<int> _prev_editable_col(int column);

  // Pointer handling shared by the cells, the entries and the headers.
  void cell_pressed(int row, int column, Qt::KeyboardModifiers modifiers, QPoint global_pos,
                    QWidget* editor_under_pointer);
  // The pointer moved with the left button held, over the grid or an entry that took the press.
  void pointer_moved(QPoint global_pos);
  // Also ends a press on a tick box; the entries call it for a press in an entry, whose
  // release the entry receives.
  void end_drag() override;
  void open_context_menu(QPoint global_pos);

 protected:
  GridSelection& grid_selection() override { return model_->selection; }
  int grid_rows() const override { return model_->num_rows(); }
  int grid_columns() const override { return AccountsModel::COLUMN_COUNT; }
  void focus_after_drag() override { take_focus_during_press(); }

  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void take_focus_during_press();
  void layout_columns();
  void show_all_rows();
  void build_context_menu();

  AccountsModel* model_;
  AccountsCellDelegate* delegate_;
  QMenu* menu_ = nullptr;
  // The row whose tick box the left button is held on, until the press becomes a drag.
  std::optional<int> pressed_tick_row_;
  // Where on the screen a press on a cell was, until a movement makes it a drag.
  std::optional<QPoint> press_pos_;
  std::pair<int, int> press_cell_{-1, -1};  // row and column of the press
  // Whether that press went to the entry being edited.
  bool press_in_entry_ = false;
};
