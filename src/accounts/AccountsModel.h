// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "GridSelection.h"

#include <QAbstractTableModel>
#include <QColor>
#include <array>
#include <optional>

// A row's identity: unlike its index, it does not change when rows are inserted above it or
// deleted, so work that finishes later can still find the row it read (or learn it is gone).
using RowId = quint64;

// The accounts table behind the accounts grid: one row per account, the values of each row,
// its tick, and the background each cell shows. Cell backgrounds are set by the operations
// that colour them (selection, current cell, flashes, rebuilds), last one winning.
class AccountsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int COLUMN_COUNT = int(COLUMNS.size());
  static constexpr int SELECT = 0;
  static constexpr int EMAIL = 1;
  static constexpr int PASSWORD = 2;
  static constexpr int ENABLED = 7;
  static constexpr int LAST_CHECKED = 8;
  static bool is_editable_column(int c) { return c != SELECT && c != LAST_CHECKED; }
  // The background of a row's tick box while the pointer is over it.
  static constexpr int TickActiveRole = Qt::UserRole + 1;

  explicit AccountsModel(QObject* parent = nullptr);

  // The cell selection; colours cells as it changes.
  GridSelection selection;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int num_rows() const { return int(rows_.size()); }
  // Adds a row (a copy of DEFAULTS when none is given) at the end or at the top; gives its
  // index. An insert at the top rebuilds: every row gets its plain row colour again.
  int add_row(const std::optional<Account>& values = std::nullopt, bool at_top = false);
  void delete_row(int row);
  void clear_all();
  void load_accounts(const std::vector<Account>& accounts);

  // The row's values, trimmed but for `last_checked`.
  Account _get_row_values(int row) const;
  void _set_row_values(int row, const Account& values);
  std::vector<Account> get_all_accounts() const;
  std::vector<std::pair<int, Account>> get_selected_accounts() const;
  Account get_row_data(int row) const { return _get_row_values(row); }
  // Sets a field by key ("last_checked", "select", ...); unknown keys and rows do nothing.
  void set_cell_value(int row, std::string_view key, const QVariant& value);
  // The whole text of a cell as the user typed it (for copy), "Yes"/"No" for the tick box.
  QString cell_text(int row, int column) const;

  void select_all();    // ticks every row with an address
  void deselect_all();  // unticks every row
  void highlight_row(int row, const QColor& colour);
  void reset_row_color(int row);
  // Whether the row matches a search query (any field but the tick and the password).
  bool matches(int row, const QString& query) const;

  // The editable cell that last took keyboard focus, marked in the highlight colour.
  std::optional<GridSelection::Cell> current_cell() const { return current_cell_; }
  void _on_focus(int row, int column);
  std::optional<int> get_current_row() const;

  RowId row_id(int row) const { return rows_.at(std::size_t(row)).id; }
  std::optional<int> row_of(RowId id) const;

  // The colour of a row by its index: white and pale teal alternating.
  static QColor row_colour(int row);

 private:
  struct GridRow {
    RowId id = 0;
    Account values;
    std::array<QColor, COLUMN_COUNT> background;
    QColor tick_active;
  };

  // The colours of a row built afresh: the row colour, and the highlight under the pointer.
  void paint_row(GridRow& row, int index);
  void set_background(int row, int column, const QColor& colour);
  void rebuild();
  void changed_rows(int first, int last);
  void colour_selected_cell(int row, int column, bool selected);

  std::vector<GridRow> rows_;
  std::optional<GridSelection::Cell> current_cell_;
  RowId next_id_ = 1;
};
