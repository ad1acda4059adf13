// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EmailListRow.h"
#include "GridSelection.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QSet>
#include <optional>
#include <vector>

// The rows of the message list: each row's record, its tags ("read", "unread", "replied",
// which set its colours and font) and its meta value (the message's item id).
class EmailListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int COLUMN_COUNT = int(EMAIL_LIST_COLUMNS.size());

  explicit EmailListModel(QObject* parent = nullptr);

  GridSelection selection;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int add_row(const EmailListRow& row, const QSet<QString>& tags = {}, const QString& meta = {});
  // Adds many rows at once (one model notification).
  void add_rows(const std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>& rows);
  // Puts rows in before the first, in the given order; the selection stays on its cells.
  void insert_rows_at_top(
      const std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>& rows);
  void update_row(int row, const std::optional<EmailListRow>& record,
                  const std::optional<QSet<QString>>& tags);
  void delete_rows(const QSet<int>& indexes);
  void clear();
  std::optional<int> find_row_by_meta(const QString& meta) const;
  std::vector<int> get_selected_row_indices() const;
  bool matches(int row, const QString& query) const;
  // The same with the query already trimmed and in small letters.
  bool matches_lowered(int row, const QString& q) const;

  int num_rows() const { return int(rows_.size()); }
  const EmailListRow& rows_data(int row) const { return rows_.at(std::size_t(row)).record; }
  const QString& row_meta(int row) const { return rows_.at(std::size_t(row)).meta; }
  const QSet<QString>& row_tags(int row) const { return rows_.at(std::size_t(row)).tags; }

  QColor _row_bg(int row) const;
  QColor row_text_colour(int row) const;
  const QFont& row_font(int row) const;
  const QFont& row_font_for(bool bold) const { return bold ? bold_ : regular_; }

 private:
  struct Row {
    EmailListRow record;
    QSet<QString> tags;
    QString meta;
    QString searched;  // subject, from and account in small letters, for the filter
  };
  static QString searched_text(const EmailListRow& r);
  void index_meta(int row);

  std::vector<Row> rows_;
  QHash<QString, int> first_row_of_meta_;
  QFont regular_;
  QFont bold_;
};
