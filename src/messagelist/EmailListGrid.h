// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EmailListModel.h"

#include <QHash>
#include <array>
#include <functional>
#include "SpreadsheetView.h"

class QMenu;

// The read-only message list: one row per message or account error, styled by its tags, with
// spreadsheet-style cell selection and copy, a filter, and a callback for a double click.
// Cell texts are shown whole; the list scrolls sideways when they are wide.
class EmailListGrid : public SpreadsheetView {
  Q_OBJECT

 public:
  using DoubleClick = std::function<void(int row, const QString& meta)>;

  explicit EmailListGrid(QWidget* parent = nullptr, DoubleClick on_double_click_cb = {});

  EmailListModel& model_data() { return *model_; }
  const EmailListModel& model_data() const { return *model_; }
  GridSelection& selection() { return model_->selection; }

  int add_row(const EmailListRow& row, const QSet<QString>& tags = {}, const QString& meta = {});
  void add_rows(const std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>& rows);
  void insert_rows_at_top(
      const std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>& rows);
  void update_row(int row, const std::optional<EmailListRow>& record,
                  const std::optional<QSet<QString>>& tags);
  void delete_rows(const QSet<int>& indexes);
  void clear();
  std::optional<int> find_row_by_meta(const QString& meta) const {
    return model_->find_row_by_meta(meta);
  }
  std::vector<int> get_selected_row_indices() const { return model_->get_selected_row_indices(); }
  void filter_rows(const QString& query);
  // Every row visible again, as after a deletion or a clear.
  void show_every_row();
  int num_rows() const { return model_->num_rows(); }
  const EmailListRow& rows_data(int row) const { return model_->rows_data(row); }
  const QString& row_meta(int row) const { return model_->row_meta(row); }

  void _on_copy();
  void _on_select_all();
  QMenu* context_menu() const { return menu_; }

 protected:
  GridSelection& grid_selection() override { return model_->selection; }
  int grid_rows() const override { return model_->num_rows(); }
  int grid_columns() const override { return EmailListModel::COLUMN_COUNT; }

  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Widths = std::array<int, EmailListModel::COLUMN_COUNT>;
  Widths measure(int row) const;
  int text_width(const QString& text, bool bold) const;
  void layout_columns();

  EmailListModel* model_;
  DoubleClick on_double_click_cb_;
  QMenu* menu_ = nullptr;
  std::vector<Widths> text_widths_;  // per row, what each cell's text needs
  mutable QHash<char32_t, int> regular_advances_;
  mutable QHash<char32_t, int> bold_advances_;
};
