// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsModel.h"

#include "Theme.h"

#include <QFont>

namespace {

// Holds the accounts table's rows and serves them to the view: the values, a background for each
// cell and the colour of a tick box under the pointer. Plain row colours follow from the row's
// position, so inserting at the top or deleting a row repaints them all, which also trims the
// values and drops highlights. The selection object reports through two callbacks: one colours a
// cell silently, the other announces all rows to the view. Row numbers shift as rows come and go,
// while the ids from next_id_ stay with their rows, and row_of finds the present number.
const QColor SEL_BG = qcolor(THEME.grid_highlight);

// The column must lie within COLUMNS, as the lookup is not checked.
QString key_text(const Account& a, int column) { return a.text(COLUMNS[std::size_t(column)].key); }

}  // namespace

AccountsModel::AccountsModel(QObject* parent)
    : QAbstractTableModel(parent),
      selection(GridSelectionPolicy{.modifier_clicks_set_mode = true, .ignore_negative = true}) {
  selection.on_cell = [this](int r, int c, bool selected) { colour_selected_cell(r, c, selected); };
  selection.on_change = [this] {
    // Without rows the last row would be -1, which makes no valid index, hence the test.
    if (!rows_.empty()) changed_rows(0, num_rows() - 1);
  };
}

QColor AccountsModel::row_colour(int row) {
  return qcolor(row % 2 == 0 ? THEME.bg_card : THEME.grid_row_alt);
}

int AccountsModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children; a valid parent must give 0, or views would take each cell
  // for a table of its own.
  return parent.isValid() ? 0 : num_rows();
}

int AccountsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant AccountsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= num_rows()) return {};
  const GridRow& row = rows_[std::size_t(index.row())];
  const int c = index.column();
  switch (role) {
    // Row 0 without an address is read as "Select row 1"; the other columns fall through to the
    // displayed text.
    case Qt::AccessibleTextRole:
      // A tick box is read as what it selects.
      if (c == SELECT)
        return row.values.email.isEmpty() ? QStringLiteral("Select row %1").arg(index.row() + 1)
                                          : QStringLiteral("Select ") + row.values.email;
      [[fallthrough]];
    case Qt::DisplayRole:
      if (c == SELECT) return {};
      // The password shows (and is read out) as its mask.
      if (c == PASSWORD) return QString(row.values.password.size(), QChar(0x2022));
      return key_text(row.values, c);
    // The password comes unmasked here: the delegate's entry edits this text and compares against
    // it before writing.
    case Qt::EditRole:
      return c == SELECT ? QVariant(row.values.select) : QVariant(key_text(row.values, c));
    case Qt::CheckStateRole:
      if (c == SELECT) return row.values.select ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::BackgroundRole:
      return row.background[std::size_t(c)];
    case TickActiveRole:
      if (c == SELECT) return row.tick_active;
      return {};
    case Qt::ForegroundRole:
      return qcolor(c == LAST_CHECKED ? THEME.text_muted : THEME.text_dark);
    default:
      return {};
  }
}

// Ticks are accepted only through CheckStateRole and text only through EditRole; other pairings
// return false and send no signal. Text is stored untrimmed, since this runs on each keystroke and
// trimming would take away a space typed between two words.
bool AccountsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= num_rows()) return false;
  Account& a = rows_[std::size_t(index.row())].values;
  if (index.column() == SELECT && role == Qt::CheckStateRole) {
    a.select = value.toInt() == Qt::Checked;
  } else if (role == Qt::EditRole && index.column() != SELECT) {
    // A single-line entry holds no control characters, however they came (pasted, an input
    // method): a NUL in an address would name another account's entry in the secret store.
    // A password keeps what it holds but a NUL, which the store cannot keep: changing it
    // without a word would only make the next login fail.
    QString text = value.toString();
    if (index.column() == PASSWORD)
      text.remove(QChar(0));
    else
      text = without_control_characters(text);
    a.set_text(COLUMNS[std::size_t(index.column())].key, text);
  } else {
    return false;
  }
  emit dataChanged(index, index);
  return true;
}

// No column is given ItemIsSelectable, as the cell selection lives in the `selection` member and
// not in the view's selection model.
Qt::ItemFlags AccountsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.column() == SELECT) return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
  if (index.column() == LAST_CHECKED) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant AccountsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  if (orientation == Qt::Vertical) return QString::number(section + 1);
  if (section < 0 || section >= COLUMN_COUNT) return {};
  const auto label = COLUMNS[std::size_t(section)].label;
  // The labels are UTF-8 (the first is a tick mark), and a string_view need not end in a NUL, so
  // the length is passed along.
  return QString::fromUtf8(label.data(), qsizetype(label.size()));
}

// The index is passed in because a new row is painted before it stands in rows_. No signal is
// sent; the callers announce the change.
void AccountsModel::paint_row(GridRow& row, int index) {
  row.background.fill(row_colour(index));
  row.tick_active = SEL_BG;
}

// Needs 0 <= first <= last < num_rows(), which is why callers covering the whole table first test
// that it is not empty.
void AccountsModel::changed_rows(int first, int last) {
  emit dataChanged(this->index(first, 0), this->index(last, COLUMN_COUNT - 1));
}

// Positions outside the table are ignored. The change is silent, so whoever calls this must
// announce it.
void AccountsModel::set_background(int row, int column, const QColor& colour) {
  if (row < 0 || row >= num_rows() || column < 0 || column >= COLUMN_COUNT) return;
  rows_[std::size_t(row)].background[std::size_t(column)] = colour;
}

void AccountsModel::colour_selected_cell(int row, int column, bool selected) {
  // The tick boxes and last-checked cells join the selection but are never coloured.
  if (!is_editable_column(column)) return;
  // Deselecting restores the plain row colour, not a highlight the cell had before.
  set_background(row, column, selected ? SEL_BG : row_colour(row));
}

void AccountsModel::rebuild() {
  // Values survive with the white space around them removed; colours start afresh.
  for (int i = 0; i < num_rows(); ++i) {
    GridRow& row = rows_[std::size_t(i)];
    row.values = _get_row_values(i);
    paint_row(row, i);
  }
}

// Returns the new row's index. Appending leaves the other rows alone, while inserting at the top
// shifts them all and so needs a rebuild.
int AccountsModel::add_row(const std::optional<Account>& values, bool at_top) {
  const Account record = values.value_or(DEFAULTS);
  if (!at_top) {
    const int index = num_rows();
    beginInsertRows({}, index, index);
    GridRow row{next_id_++, record, {}};
    paint_row(row, index);
    rows_.push_back(std::move(row));
    endInsertRows();
    return index;
  }
  beginInsertRows({}, 0, 0);
  rows_.insert(rows_.begin(), GridRow{next_id_++, DEFAULTS, {}});
  rebuild();
  // Set after the rebuild, which trims every row, so that the new record keeps its values exactly
  // as given, as it does when appended.
  rows_.front().values = record;
  endInsertRows();
  // Every older row has moved by one and swapped its colour. This is announced only after
  // endInsertRows, when the view knows the new row numbers.
  changed_rows(0, num_rows() - 1);
  return 0;
}

void AccountsModel::delete_row(int row) {
  if (row < 0 || row >= num_rows()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  // The rows below have moved up: after deleting row 1, the old row 2 becomes row 1 and must
  // change from bg_card to grid_row_alt.
  rebuild();
  if (!rows_.empty()) changed_rows(0, num_rows() - 1);
}

void AccountsModel::clear_all() {
  beginResetModel();
  rows_.clear();
  // The current cell and the selection are positions among the old rows and mean nothing after a
  // reset. The rows are cleared first, so an on_change during selection.reset() finds the table
  // empty and sends no signal in the middle of the model reset.
  current_cell_.reset();
  selection.reset();
  endResetModel();
}

void AccountsModel::load_accounts(const std::vector<Account>& accounts) {
  beginResetModel();
  rows_.clear();
  current_cell_.reset();
  selection.reset();
  rows_.reserve(accounts.size());
  for (const Account& a : accounts) {
    GridRow row{next_id_++, a, {}};
    // num_rows() before the push is the index the row is about to get: 0 for the first account.
    paint_row(row, num_rows());
    rows_.push_back(std::move(row));
  }
  endResetModel();
}

// Returns a trimmed copy and leaves the stored row as it is; " a@b " is returned as "a@b", and the
// password is trimmed too. Unlike the setters, it throws std::out_of_range for a row that does not
// exist.
Account AccountsModel::_get_row_values(int row) const {
  Account a = rows_.at(std::size_t(row)).values;
  for (const ColumnDef& column : COLUMNS)
    if (column.key != "select" && column.key != "last_checked")
      a.set_text(column.key, a.text(column.key).trimmed());
  return a;
}

// Replaces all values as given, without the trimming or character filtering done elsewhere; id and
// colours stay.
void AccountsModel::_set_row_values(int row, const Account& values) {
  if (row < 0 || row >= num_rows()) return;
  rows_[std::size_t(row)].values = values;
  changed_rows(row, row);
}

std::vector<Account> AccountsModel::get_all_accounts() const {
  std::vector<Account> accounts;
  for (int i = 0; i < num_rows(); ++i) {
    Account a = _get_row_values(i);
    // Rows without an address are dropped, so positions in the result may differ from row numbers:
    // with rows A, empty, B, account B is at position 1 but in row 2.
    if (a.email.isEmpty()) continue;
    a.select = false;
    accounts.push_back(std::move(a));
  }
  return accounts;
}

// Goes by the tick boxes, not by the selected cells. Each account comes with its row number, which
// holds only until rows are added or removed.
std::vector<std::pair<int, Account>> AccountsModel::get_selected_accounts() const {
  std::vector<std::pair<int, Account>> selected;
  for (int i = 0; i < num_rows(); ++i) {
    if (!rows_[std::size_t(i)].values.select) continue;
    Account a = _get_row_values(i);
    if (!a.email.isEmpty()) selected.emplace_back(i, std::move(a));
  }
  return selected;
}

void AccountsModel::set_cell_value(int row, std::string_view key, const QVariant& value) {
  if (row < 0 || row >= num_rows()) return;
  Account& a = rows_[std::size_t(row)].values;
  if (key == "select") {
    a.select = value.toBool();
  } else {
    bool known = false;
    for (const ColumnDef& column : COLUMNS) known = known || column.key == key;
    // An unknown key leaves the row unchanged and sends no signal.
    if (!known) return;
    a.set_text(key, value.toString());
  }
  changed_rows(row, row);
}

// Gives the stored text, so the password is in the clear here, unlike in the display role.
QString AccountsModel::cell_text(int row, int column) const {
  if (row < 0 || row >= num_rows() || column < 0 || column >= COLUMN_COUNT) return {};
  const Account& a = rows_[std::size_t(row)].values;
  if (column == SELECT) return a.select ? QStringLiteral("Yes") : QStringLiteral("No");
  return key_text(a, column);
}

// Only sets ticks: a row with a blank address keeps the tick state it had.
void AccountsModel::select_all() {
  for (GridRow& row : rows_)
    if (!row.values.email.trimmed().isEmpty()) row.values.select = true;
  if (!rows_.empty()) changed_rows(0, num_rows() - 1);
}

void AccountsModel::deselect_all() {
  for (GridRow& row : rows_) row.values.select = false;
  if (!rows_.empty()) changed_rows(0, num_rows() - 1);
}

void AccountsModel::highlight_row(int row, const QColor& colour) {
  if (row < 0 || row >= num_rows()) return;
  rows_[std::size_t(row)].background.fill(colour);
  // With the same colour as the cell, the tick box does not change when pointed at while the row
  // is highlighted.
  rows_[std::size_t(row)].tick_active = colour;
  changed_rows(row, row);
}

void AccountsModel::reset_row_color(int row) {
  if (row < 0 || row >= num_rows()) return;
  GridRow& at = rows_[std::size_t(row)];
  at.background.fill(row_colour(row));
  // Also under the pointer: the highlight is gone until the row is built again.
  at.tick_active = row_colour(row);
  changed_rows(row, row);
}

bool AccountsModel::matches(int row, const QString& query) const {
  const QString q = query.trimmed().toLower();
  // A blank query matches every row. Otherwise letter case is ignored, so " GMAIL " finds a row
  // whose server is imap.gmail.com.
  if (q.isEmpty()) return true;
  const Account a = _get_row_values(row);
  // The password is left out: a search that found it would tell anyone at the screen whether
  // a guess is part of it.
  for (const ColumnDef& column : COLUMNS)
    if (column.key != "select" && column.key != "password" &&
        a.text(column.key).toLower().contains(q))
      return true;
  return false;
}

void AccountsModel::_on_focus(int row, int column) {
  // The old cell is restored before the new one is marked; in the other order, focusing the same
  // cell twice would erase its mark. The row test covers a current cell whose row has since been
  // removed.
  if (current_cell_) {
    const auto [r, c] = *current_cell_;
    if (r < num_rows()) {
      set_background(r, c, row_colour(r));
      changed_rows(r, r);
    }
  }
  current_cell_ = GridSelection::Cell{row, column};
  set_background(row, column, SEL_BG);
  changed_rows(row, row);
}

// Empty until a cell first gets the focus, and again after clear_all or load_accounts.
std::optional<int> AccountsModel::get_current_row() const {
  if (!current_cell_) return std::nullopt;
  return current_cell_->first;
}

// Searches from the top. Ids are not reused, not even after a reload, so the id of a removed row
// gives nullopt and never another row.
std::optional<int> AccountsModel::row_of(RowId id) const {
  for (int i = 0; i < num_rows(); ++i)
    if (rows_[std::size_t(i)].id == id) return i;
  return std::nullopt;
}
