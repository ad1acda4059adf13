// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmailListModel.h"

#include "Theme.h"
#include "UiFonts.h"

#include <algorithm>

namespace {
const QString REPLIED = QStringLiteral("replied");
const QString UNREAD = QStringLiteral("unread");
}  // namespace

EmailListModel::EmailListModel(QObject* parent)
    : QAbstractTableModel(parent),
      selection(GridSelectionPolicy{.modifier_clicks_set_mode = false, .ignore_negative = false}),
      regular_(ui_font(9)),
      bold_(ui_font(9, true)) {
  // The selection reaches the views through dataChanged over the whole table, with the background
  // role alone because data() consults the selection for nothing else. With no rows the last index
  // would be row -1, hence the guard.
  selection.on_change = [this] {
    if (!rows_.empty())
      emit dataChanged(index(0, 0), index(num_rows() - 1, COLUMN_COUNT - 1), {Qt::BackgroundRole});
  };
}

int EmailListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells in a flat table have no children.
  return parent.isValid() ? 0 : num_rows();
}

int EmailListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QColor EmailListModel::_row_bg(int row) const {
  // Replied wins over the stripes, which follow the row's current number: inserting one row at the
  // top swaps the stripe of those below.
  if (rows_[std::size_t(row)].tags.contains(REPLIED)) return QColor(QStringLiteral("#ddeeff"));
  return qcolor(row % 2 == 0 ? THEME.bg_card : THEME.grid_row_alt);
}

QColor EmailListModel::row_text_colour(int row) const {
  const QSet<QString>& tags = rows_[std::size_t(row)].tags;
  // The order decides for a row tagged both replied and unread: it gets the accent colour, while
  // row_font() gives bold for either tag.
  if (tags.contains(REPLIED)) return qcolor(THEME.accent_blue);
  if (tags.contains(UNREAD)) return qcolor(THEME.text_unread);
  return qcolor(THEME.text_dark);
}

const QFont& EmailListModel::row_font(int row) const {
  const QSet<QString>& tags = rows_[std::size_t(row)].tags;
  return tags.contains(REPLIED) || tags.contains(UNREAD) ? bold_ : regular_;
}

QVariant EmailListModel::data(const QModelIndex& index, int role) const {
  // The row is checked here because rows_ is indexed unchecked below; an unknown column just gets
  // an empty text from the record.
  if (!index.isValid() || index.row() >= num_rows()) return {};
  const int r = index.row(), c = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return rows_[std::size_t(r)].record.text(c);
    case Qt::AccessibleDescriptionRole:
      // The marks are pictures to a screen reader: the status cell says what they mean.
      if (c == 0) return rows_[std::size_t(r)].record.status_description;
      return {};
    case Qt::BackgroundRole:
      return selection.is_selected(r, c) ? qcolor(THEME.grid_highlight) : _row_bg(r);
    case Qt::ForegroundRole:
      return row_text_colour(r);
    case Qt::FontRole:
      return row_font(r);
    default:
      return {};
  }
}

QVariant EmailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  if (orientation == Qt::Vertical) return QString::number(section + 1);
  if (section < 0 || section >= COLUMN_COUNT) return {};
  const auto label = EMAIL_LIST_COLUMNS[std::size_t(section)].label;
  return QString::fromUtf8(label.data(), qsizetype(label.size()));
}

// Keeps the lowest row for a repeated meta, provided callers index in ascending order: with "E7"
// at rows 2 and 5, the entry stays 2. The row must already be in rows_.
void EmailListModel::index_meta(int row) {
  const QString& meta = rows_[std::size_t(row)].meta;
  if (!first_row_of_meta_.contains(meta)) first_row_of_meta_.insert(meta, row);
}

int EmailListModel::add_row(const EmailListRow& row, const QSet<QString>& tags,
                            const QString& meta) {
  const int index = num_rows();
  beginInsertRows({}, index, index);
  rows_.push_back({row, tags, meta, searched_text(row)});
  index_meta(index);
  endInsertRows();
  return index;
}

void EmailListModel::add_rows(
    const std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>& rows) {
  // An empty batch would announce a last row before the first, which beginInsertRows does not
  // accept.
  if (rows.empty()) return;
  const int first = num_rows();
  // The range is inclusive: three rows added to ten are announced as 10 to 12.
  beginInsertRows({}, first, first + int(rows.size()) - 1);
  rows_.reserve(rows_.size() + rows.size());
  for (const auto& [record, tags, meta] : rows) {
    rows_.push_back({record, tags, meta, searched_text(record)});
    index_meta(num_rows() - 1);
  }
  endInsertRows();
}

void EmailListModel::insert_rows_at_top(
    const std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>& rows) {
  if (rows.empty()) return;
  std::vector<Row> added;
  added.reserve(rows.size());
  for (const auto& [record, tags, meta] : rows)
    added.push_back({record, tags, meta, searched_text(record)});
  beginInsertRows({}, 0, int(rows.size()) - 1);
  rows_.insert(rows_.begin(), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
  // Every old row number has shifted, and a repeated meta may now occur first among the new rows,
  // so the index is rebuilt whole.
  first_row_of_meta_.clear();
  for (int i = 0; i < num_rows(); ++i) index_meta(i);
  endInsertRows();
  // Comes after endInsertRows, so a dataChanged sent through on_change would find the insertion
  // finished and the row numbers final.
  selection.rows_inserted_at_top(int(rows.size()));
}

void EmailListModel::update_row(int row, const std::optional<EmailListRow>& record,
                                const std::optional<QSet<QString>>& tags) {
  // A row out of range is ignored, and an absent record or tag set leaves that part as it was. The
  // meta cannot change here, so the index stays valid.
  if (row < 0 || row >= num_rows()) return;
  Row& r = rows_[std::size_t(row)];
  if (record) {
    r.record = *record;
    // The filter reads this copy, not the record, so it must be renewed with it.
    r.searched = searched_text(r.record);
  }
  if (tags) r.tags = *tags;
  emit dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1));
}

// Kept rows close up in order: deleting {1, 3} from five rows leaves old rows 0, 2 and 4 as 0, 1
// and 2. Numbers that match no row are ignored. The selection is dropped, since its positions
// would now mean other messages.
void EmailListModel::delete_rows(const QSet<int>& indexes) {
  std::vector<Row> kept;
  kept.reserve(rows_.size());
  for (int i = 0; i < num_rows(); ++i)
    if (!indexes.contains(i)) kept.push_back(std::move(rows_[std::size_t(i)]));
  beginResetModel();
  rows_ = std::move(kept);
  first_row_of_meta_.clear();
  for (int i = 0; i < num_rows(); ++i) index_meta(i);
  selection.reset();
  endResetModel();
}

void EmailListModel::clear() {
  beginResetModel();
  rows_.clear();
  // Entries left behind would make find_row_by_meta() return rows that no longer exist.
  first_row_of_meta_.clear();
  selection.reset();
  endResetModel();
}

std::optional<int> EmailListModel::find_row_by_meta(const QString& meta) const {
  const auto it = first_row_of_meta_.constFind(meta);
  if (it == first_row_of_meta_.constEnd()) return std::nullopt;
  return *it;
}

// Each cell is compared only with the last row taken, so this relies on the cells of one row being
// adjacent in `selected`: (2,0), (2,3), (4,1) gives 2, 4.
std::vector<int> EmailListModel::get_selected_row_indices() const {
  std::vector<int> rows;
  for (const auto& [r, c] : selection.selected)
    if (rows.empty() || rows.back() != r) rows.push_back(r);
  return rows;
}

QString EmailListModel::searched_text(const EmailListRow& r) {
  // A separator no query holds, so a match never spans two fields.
  return (r.subject + QChar(1) + r.from + QChar(1) + r.account).toLower();
}

bool EmailListModel::matches(int row, const QString& query) const {
  // Lowers the query on each call; a loop over many rows can prepare it once and use
  // matches_lowered().
  return matches_lowered(row, query.trimmed().toLower());
}

bool EmailListModel::matches_lowered(int row, const QString& q) const {
  // An empty query matches every row. Otherwise any substring counts, so "ann" finds "Planning",
  // but a capital letter in q would match nothing.
  return q.isEmpty() || rows_[std::size_t(row)].searched.contains(q);
}
