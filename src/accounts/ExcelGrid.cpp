// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExcelGrid.h"

#include "AccountsCellDelegate.h"
#include "Theme.h"
#include "UiFonts.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr int COLS = AccountsModel::COLUMN_COUNT;

QLineEdit* focused_entry_of(const QWidget* viewport) {
  auto* entry = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  return entry && entry->parentWidget() == viewport ? entry : nullptr;
}

}  // namespace

ExcelGrid::ExcelGrid(QWidget* parent)
    : SpreadsheetView(parent, Qt::AlignCenter),
      model_(new AccountsModel(this)),
      delegate_(new AccountsCellDelegate(this)) {
  setModel(model_);
  setItemDelegate(delegate_);
  setAccessibleName(QStringLiteral("Accounts"));
  // The tick box under the pointer shows its active colour.
  viewport()->setAttribute(Qt::WA_Hover);
  // Tab leaves the grid like any other widget; it does not walk the view's cells.
  setTabKeyNavigation(false);
  // An open entry shows its cell's background as it changes (flashes, resets, selection).
  connect(model_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& top_left, const QModelIndex& bottom_right) {
            for (auto* entry : viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
              const int r = entry->property("grid_row").toInt();
              const int c = entry->property("grid_column").toInt();
              if (r >= top_left.row() && r <= bottom_right.row() && c >= top_left.column() &&
                  c <= bottom_right.column())
                AccountsCellDelegate::show_background(entry, model_->index(r, c));
            }
          });
  verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 8);
  build_context_menu();
  qApp->installEventFilter(this);  // the wheel scrolls this grid wherever the pointer is
  layout_columns();
}

ExcelGrid::~ExcelGrid() { qApp->removeEventFilter(this); }

void ExcelGrid::build_context_menu() {
  menu_ = new QMenu(this);
  menu_->addAction(QStringLiteral("📋 Copy        Ctrl+C"), this, &ExcelGrid::_on_copy);
  menu_->addAction(QStringLiteral("☑ Select All   Ctrl+A"), this, &ExcelGrid::_on_select_all);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("☐ Clear Selection"), this,
                   [this] { model_->selection.clear_selection(); });
}

// ---- rows

int ExcelGrid::add_row(const std::optional<Account>& values, bool at_top) {
  if (!at_top) {
    const int row = model_->add_row(values, false);
    setRowHidden(row, false);
    return row;
  }
  // Like a rebuild: the entry being edited goes away and every row shows again.
  if (QLineEdit* entry = focused_entry_of(viewport()))
    closeEditor(entry, QAbstractItemDelegate::NoHint);
  const int row = model_->add_row(values, true);
  show_all_rows();
  return row;
}

void ExcelGrid::delete_row(int row) {
  if (row < 0 || row >= num_rows()) return;
  if (QLineEdit* entry = focused_entry_of(viewport()))
    closeEditor(entry, QAbstractItemDelegate::NoHint);
  model_->delete_row(row);
  show_all_rows();
}

void ExcelGrid::clear_all() { model_->clear_all(); }

void ExcelGrid::load_accounts(const std::vector<Account>& accounts) {
  model_->load_accounts(accounts);
  // The view keeps rows hidden by index across a model reset: every new row shows.
  show_all_rows();
}

void ExcelGrid::show_all_rows() {
  for (int r = 0; r < num_rows(); ++r)
    if (isRowHidden(r)) setRowHidden(r, false);
}

void ExcelGrid::filter_rows(const QString& query) {
  setUpdatesEnabled(false);
  for (int r = 0; r < num_rows(); ++r) {
    const bool hide = !model_->matches(r, query);
    if (isRowHidden(r) != hide) setRowHidden(r, hide);
  }
  setUpdatesEnabled(true);
}

// ---- focus and navigation

void ExcelGrid::focus_cell(int row, int column, bool scroll) {
  if (row < 0 || row >= num_rows() || !AccountsModel::is_editable_column(column)) return;
  // Also when the entry already has the focus (Return on the last row): it may be out of view.
  if (scroll) _scroll_to_row(row);
  if (QLineEdit* entry = focused_entry_of(viewport())) {
    if (entry->property("grid_row").toInt() == row &&
        entry->property("grid_column").toInt() == column)
      return;
    closeEditor(entry, QAbstractItemDelegate::NoHint);
  }
  const QModelIndex index = model_->index(row, column);
  edit(index);
  if (QWidget* editor = indexWidget(index)) editor->setFocus();
  if (QLineEdit* entry = focused_entry_of(viewport())) entry->deselect();
}

std::optional<int> ExcelGrid::_next_editable_col(int column) {
  for (int c = column + 1; c < COLS; ++c)
    if (AccountsModel::is_editable_column(c)) return c;
  return std::nullopt;
}

std::optional<int> ExcelGrid::_prev_editable_col(int column) {
  for (int c = column - 1; c >= 0; --c)
    if (AccountsModel::is_editable_column(c)) return c;
  return std::nullopt;
}

void ExcelGrid::_move_down(int row, int column) {
  focus_cell(std::min(row + 1, num_rows() - 1), column);
}

void ExcelGrid::_move_up(int row, int column) { focus_cell(std::max(row - 1, 0), column); }

void ExcelGrid::_on_tab(int row, int column) {
  if (const auto next = _next_editable_col(column)) {
    focus_cell(row, *next, false);
    return;
  }
  focus_cell(std::min(row + 1, num_rows() - 1), AccountsModel::EMAIL);
}

void ExcelGrid::_on_shift_tab(int row, int column) {
  if (const auto previous = _prev_editable_col(column)) {
    focus_cell(row, *previous, false);
    return;
  }
  focus_cell(std::max(row - 1, 0), AccountsModel::ENABLED);
}

void ExcelGrid::_scroll_to_row(int row) {
  QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
  if (num_rows() == 0) return;
  const double fraction = std::max(0.0, double(row) / num_rows() - 0.1);
  QScrollBar* bar = verticalScrollBar();
  const int region = bar->maximum() + bar->pageStep();
  bar->setValue(int(fraction * region));
}

// ---- selection, clipboard, menu

void ExcelGrid::_on_copy() {
  if (model_->selection.selected.empty()) return;  // the clipboard keeps its content
  QApplication::clipboard()->setText(
      model_->selection.copy_text([this](int r, int c) { return model_->cell_text(r, c); }));
}

void ExcelGrid::_on_select_all() {
  model_->selection.select_all(num_rows(), COLS);
  setFocus();
}

void ExcelGrid::_on_paste() {
  const QString text = QApplication::clipboard()->text();
  if (text.isEmpty()) return;
  std::optional<GridSelection::Cell> origin = model_->selection.anchor;
  if (!origin) origin = model_->current_cell();
  if (!origin) return;
  const auto plan = GridSelection::paste_plan(*origin, text, num_rows(), COLS,
                                              &AccountsModel::is_editable_column);
  for (const auto& v : plan) model_->setData(model_->index(v.row, v.column), v.value, Qt::EditRole);
  // The entry being edited shows what was pasted into it.
  if (QLineEdit* entry = focused_entry_of(viewport()))
    delegate_->setEditorData(entry, model_->index(entry->property("grid_row").toInt(),
                                                  entry->property("grid_column").toInt()));
}

void ExcelGrid::open_context_menu(QPoint global_pos) { menu_->popup(global_pos); }

// ---- pointer

void ExcelGrid::cell_pressed(int row, int column, Qt::KeyboardModifiers modifiers,
                             QPoint global_pos, QWidget* editor_under_pointer) {
  dragging_ = true;
  pressed_tick_row_.reset();
  press_pos_ = global_pos;
  press_cell_ = {row, column};
  press_in_entry_ = editor_under_pointer != nullptr;
  if (column == AccountsModel::SELECT) {
    // The tick changes with the release that completes the click, unless the press turns
    // into a drag first.
    pressed_tick_row_ = row;
    return;
  }
  if (column == AccountsModel::LAST_CHECKED) return;
  GridSelection& s = model_->selection;
  if (modifiers & Qt::ShiftModifier) {
    s.cell_shift_click(row, column);
    take_focus_during_press();
    return;
  }
  if (modifiers & Qt::ControlModifier) {
    s.cell_ctrl_click(row, column);
    take_focus_during_press();
    return;
  }
  s.cell_click(row, column);
  if (editor_under_pointer) return;  // the entry places its own text cursor
  focus_cell(row, column, false);
  if (QLineEdit* entry = focused_entry_of(viewport()))
    entry->setCursorPosition(entry->cursorPositionAt(entry->mapFromGlobal(global_pos)));
}

void ExcelGrid::take_focus_during_press() {
  // An entry that took the press closes when the focus leaves it, and the rest of the press
  // (movements, release) would go with it: the grid takes them over until the release.
  if (press_in_entry_ && QWidget::mouseGrabber() != viewport()) viewport()->grabMouse();
  setFocus();
}

void ExcelGrid::pointer_moved(QPoint global_pos) {
  if (!dragging_) return;
  if (press_pos_) {
    // A hand's jitter within the pressed cell is still a click; a movement past the drag
    // distance, or into another cell however short, makes a drag.
    const QModelIndex under = indexAt(viewport()->mapFromGlobal(global_pos));
    const bool same_cell =
        under.isValid() && under.row() == press_cell_.first && under.column() == press_cell_.second;
    if (same_cell &&
        (global_pos - *press_pos_).manhattanLength() < QApplication::startDragDistance())
      return;
    press_pos_.reset();
    pressed_tick_row_.reset();
  }
  drag_over(global_pos);
}

void ExcelGrid::end_drag() {
  SpreadsheetView::end_drag();
  pressed_tick_row_.reset();
  press_pos_.reset();
  press_in_entry_ = false;
  if (QWidget::mouseGrabber() == viewport()) viewport()->releaseMouse();
}

void ExcelGrid::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) {
    end_drag();  // a press beside the cells starts nothing
    return;
  }
  if (event->button() == Qt::RightButton) {
    open_context_menu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  cell_pressed(index.row(), index.column(), event->modifiers(), event->globalPosition().toPoint(),
               nullptr);
}

void ExcelGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click on a cell is a press for the grid; the entry selects a word itself.
  mousePressEvent(event);
}

void ExcelGrid::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) pointer_moved(event->globalPosition().toPoint());
}

void ExcelGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_tick_row_) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.row() == *pressed_tick_row_ && index.column() == AccountsModel::SELECT) {
      const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      model_->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
  }
  if (event->button() == Qt::LeftButton) end_drag();
}

void ExcelGrid::keyPressEvent(QKeyEvent* event) {
  // The grid itself takes Ctrl+C and Ctrl+A only: the view's own key handling (current index,
  // keyboard search, Space on a tick box) would act on cells behind the user's back.
  if (event->matches(QKeySequence::Copy)) {
    _on_copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    _on_select_all();
    return;
  }
  event->ignore();
}

void ExcelGrid::wheelEvent(QWheelEvent* event) {
  // Scrolled by the application-wide handler in eventFilter.
  event->ignore();
}

void ExcelGrid::resizeEvent(QResizeEvent* event) {
  SpreadsheetView::resizeEvent(event);
  layout_columns();
}

bool ExcelGrid::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && watched->isWindowType()) {
    // Seen once per wheel turn, at the window, before it reaches any widget.
    _on_mousewheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return false;
  }
  return header_event(watched, event) || QTableView::eventFilter(watched, event);
}

void ExcelGrid::layout_columns() {
  // Minimum widths; every entry asks for 20 average characters. Extra width is shared out
  // by the columns' weights.
  const int entry_width = QFontMetrics(ui_font(9)).averageCharWidth() * 20 + 6;
  std::array<int, COLS> widths{};
  int total = 0, weights = 0;
  for (int c = 0; c < COLS; ++c) {
    const ColumnDef& def = COLUMNS[std::size_t(c)];
    widths[std::size_t(c)] =
        c == AccountsModel::SELECT ? def.width : std::max(def.width, entry_width);
    total += widths[std::size_t(c)];
    weights += def.weight;
  }
  const int extra = std::max(0, viewport()->width() - total);
  int given = 0;
  for (int c = 0; c < COLS; ++c) {
    const int share = weights ? extra * COLUMNS[std::size_t(c)].weight / weights : 0;
    given += share;
    widths[std::size_t(c)] += share;
  }
  widths[AccountsModel::LAST_CHECKED] += extra - given;  // what rounding left over
  for (int c = 0; c < COLS; ++c) horizontalHeader()->resizeSection(c, widths[std::size_t(c)]);
}
