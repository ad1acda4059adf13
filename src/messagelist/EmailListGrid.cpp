// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmailListGrid.h"

#include "EmailListCellDelegate.h"
#include "Theme.h"
#include "UiFonts.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
// Keeps the list's table in step with its model: adding, changing, deleting or clearing rows
// alters both the model and text_widths_, then ends in layout_columns. text_widths_ has one entry
// per model row in the same order, so rows must be added and deleted through the grid, not through
// model_data(). Clicks and shortcuts act on the model's GridSelection, not on Qt's selection
// model. Filtering only hides rows in the view, so row numbers remain model positions.
constexpr int COLS = EmailListModel::COLUMN_COUNT;
}

EmailListGrid::EmailListGrid(QWidget* parent, DoubleClick on_double_click_cb)
    : SpreadsheetView(parent, Qt::AlignLeft | Qt::AlignVCenter),
      model_(new EmailListModel(this)),
      on_double_click_cb_(std::move(on_double_click_cb)) {
  setModel(model_);
  setItemDelegate(new EmailListCellDelegate(this));
  setAccessibleName(QStringLiteral("Emails"));
  // Rows share one height, taken from the bold font, so a tag change that swaps the font leaves
  // the height alone.
  verticalHeader()->setDefaultSectionSize(QFontMetrics(ui_font(9, true)).height() + 6);

  menu_ = new QMenu(this);
  menu_->addAction(QStringLiteral("📋 Copy        Ctrl+C"), this, &EmailListGrid::_on_copy);
  menu_->addAction(QStringLiteral("☑ Select All   Ctrl+A"), this, &EmailListGrid::_on_select_all);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("☐ Clear Selection"), this,
                   [this] { model_->selection.clear_selection(); });
  // Comes after setModel, as the header has no sections to resize before that. With no rows yet,
  // the columns start from their defined widths.
  layout_columns();
}

int EmailListGrid::text_width(const QString& text, bool bold) const {
  // Measuring whole strings dominates adding large batches; the sum of cached character
  // advances is close enough for a column's width (kerning is ignored, the padding covers it).
  QHash<char32_t, int>& cache = bold ? bold_advances_ : regular_advances_;
  // The cached advances stay valid because the model sets its two fonts once, in its constructor.
  const QFontMetrics fm(model_->row_font_for(bold));
  int width = 0;
  for (const char32_t ch : text.toUcs4()) {
    // Keyed by whole code point, so a surrogate pair is one entry. "Re: Re" takes six lookups but
    // measures only four characters.
    auto it = cache.constFind(ch);
    if (it == cache.constEnd())
      it = cache.insert(ch, fm.horizontalAdvance(QString::fromUcs4(&ch, 1)));
    width += *it;
  }
  return width;
}

EmailListGrid::Widths EmailListGrid::measure(int row) const {
  const bool bold = model_->row_font(row).bold();
  Widths w{};
  const EmailListRow& r = model_->rows_data(row);
  // The delegate insets the text by 4 px on each side, which uses 8 of these 12 px.
  for (int c = 0; c < COLS; ++c) w[std::size_t(c)] = text_width(r.text(c), bold) + 12;
  return w;
}

int EmailListGrid::add_row(const EmailListRow& row, const QSet<QString>& tags,
                           const QString& meta) {
  const int index = model_->add_row(row, tags, meta);
  text_widths_.push_back(measure(index));
  layout_columns();
  return index;
}

void EmailListGrid::add_rows(
    const std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>& rows) {
  const int first = num_rows();
  model_->add_rows(rows);
  // The model has already grown, so this covers just the new rows: with 10 before and 3 added, r
  // runs from 10 to 12.
  for (int r = first; r < num_rows(); ++r) text_widths_.push_back(measure(r));
  layout_columns();
}

void EmailListGrid::insert_rows_at_top(
    const std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>& rows) {
  model_->insert_rows_at_top(rows);
  std::vector<Widths> added;
  for (int r = 0; r < int(rows.size()); ++r) added.push_back(measure(r));
  text_widths_.insert(text_widths_.begin(), added.begin(), added.end());
  layout_columns();
}

void EmailListGrid::update_row(int row, const std::optional<EmailListRow>& record,
                               const std::optional<QSet<QString>>& tags) {
  if (row < 0 || row >= num_rows()) return;
  model_->update_row(row, record, tags);
  // Measured after the model has changed, since new tags alone can switch the row between regular
  // and bold.
  text_widths_[std::size_t(row)] = measure(row);
  layout_columns();
}

void EmailListGrid::delete_rows(const QSet<int>& indexes) {
  std::vector<Widths> kept;
  kept.reserve(text_widths_.size());
  // Drops the same positions as the model does, so entry i still describes row i: deleting row 1
  // of three moves the widths of row 2 to position 1.
  for (int i = 0; i < int(text_widths_.size()); ++i)
    if (!indexes.contains(i)) kept.push_back(text_widths_[std::size_t(i)]);
  text_widths_ = std::move(kept);
  model_->delete_rows(indexes);
  show_every_row();
  layout_columns();
}

void EmailListGrid::clear() {
  text_widths_.clear();
  model_->clear();
  show_every_row();
  layout_columns();
}

void EmailListGrid::show_every_row() {
  // Hidden flags belong to row positions, which a deletion moves: they would land on other
  // rows.
  setUpdatesEnabled(false);
  for (int r = 0; r < num_rows(); ++r)
    if (isRowHidden(r)) setRowHidden(r, false);
  setUpdatesEnabled(true);
}

// Sets the flags for the rows present at the call; adding or updating a row does not run the
// filter. An empty query matches every row and so shows them all again.
void EmailListGrid::filter_rows(const QString& query) {
  const QString q = query.trimmed().toLower();
  setUpdatesEnabled(false);
  for (int r = 0; r < num_rows(); ++r) {
    const bool hide = !model_->matches_lowered(r, q);
    if (isRowHidden(r) != hide) setRowHidden(r, hide);
  }
  setUpdatesEnabled(true);
}

void EmailListGrid::layout_columns() {
  Widths needed{};
  // The maximum is taken afresh over all rows, hidden ones included, so a column can narrow again
  // once its widest text is gone.
  for (const Widths& w : text_widths_)
    for (int c = 0; c < COLS; ++c)
      needed[std::size_t(c)] = std::max(needed[std::size_t(c)], w[std::size_t(c)]);
  int total = 0, weights = 0;
  Widths widths{};
  for (int c = 0; c < COLS; ++c) {
    const ColumnDef& def = EMAIL_LIST_COLUMNS[std::size_t(c)];
    widths[std::size_t(c)] = std::max(def.width, needed[std::size_t(c)]);
    total += widths[std::size_t(c)];
    weights += def.weight;
  }
  // Zero when the columns already fill the viewport; they then keep their full widths and the list
  // scrolls sideways.
  const int extra = std::max(0, viewport()->width() - total);
  // Spare width is shared by weight, 9 in total. At the defined widths (1170 px) a 1350 px
  // viewport leaves 180, or 20 per weight: 60, 260, 160, 290 and 580. Integer division may leave a
  // few pixels over.
  for (int c = 0; c < COLS; ++c)
    horizontalHeader()->resizeSection(
        c, widths[std::size_t(c)] + extra * EMAIL_LIST_COLUMNS[std::size_t(c)].weight / weights);
}

void EmailListGrid::_on_copy() {
  // With nothing selected the clipboard keeps what it had.
  if (model_->selection.selected.empty()) return;
  QApplication::clipboard()->setText(model_->selection.copy_text(
      [this](int r, int c) { return r < num_rows() ? rows_data(r).text(c) : QString(); }));
}

void EmailListGrid::_on_select_all() {
  model_->selection.select_all(num_rows(), COLS);
  setFocus();
}

void EmailListGrid::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  // A right click leaves the selection as it is, so the menu's Copy acts on the cells chosen
  // before.
  if (event->button() == Qt::RightButton) {
    menu_->popup(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  GridSelection& s = model_->selection;
  if (event->modifiers() & Qt::ShiftModifier)
    s.cell_shift_click(index.row(), index.column());
  else if (event->modifiers() & Qt::ControlModifier)
    s.cell_ctrl_click(index.row(), index.column());
  else
    s.cell_click(index.row(), index.column());
  dragging_ = true;
  setFocus();
}

void EmailListGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first click already selected the cell; the second press only opens.
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  // An empty std::function throws when called, and row_meta throws for a row past the end, so both
  // are ruled out first.
  if (!index.isValid() || !on_double_click_cb_ || index.row() >= num_rows()) return;
  on_double_click_cb_(index.row(), row_meta(index.row()));
}

void EmailListGrid::keyPressEvent(QKeyEvent* event) {
  // Caught before QTableView, whose own handling of these keys works from Qt's current index and
  // selection model.
  if (event->matches(QKeySequence::Copy)) return _on_copy();
  if (event->matches(QKeySequence::SelectAll)) return _on_select_all();
  QTableView::keyPressEvent(event);
}

void EmailListGrid::wheelEvent(QWheelEvent* event) {
  _on_mousewheel(event->angleDelta().y());
  event->ignore();  // the accounts grid scrolls on the same turn
}

void EmailListGrid::resizeEvent(QResizeEvent* event) {
  SpreadsheetView::resizeEvent(event);
  // The spare width depends on the viewport, so the columns are shared out again at each new size.
  layout_columns();
}

bool EmailListGrid::eventFilter(QObject* watched, QEvent* event) {
  const bool on_header =
      watched == verticalHeader()->viewport() || watched == horizontalHeader()->viewport();
  if (on_header && event->type() == QEvent::Wheel) {
    // Taken here so it does not reach the list a second time; the accounts grid has
    // already seen it at the window.
    _on_mousewheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return true;
  }
  return header_event(watched, event) || QTableView::eventFilter(watched, event);
}
