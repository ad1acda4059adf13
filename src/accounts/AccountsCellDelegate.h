// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

class ExcelGrid;
class QLineEdit;

// Draws the accounts grid's cells as framed entries with 1 px gaps between them, and edits
// them with a single-line entry that takes the grid's navigation keys and paste.
class AccountsCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit AccountsCellDelegate(ExcelGrid* grid);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

  // Gives an entry the background its cell has in the table (row colour, current-cell mark,
  // selection or flash).
  static void show_background(QLineEdit* entry, const QModelIndex& index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ExcelGrid* grid_;
};
