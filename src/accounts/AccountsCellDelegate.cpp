// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsCellDelegate.h"

#include "AccountsModel.h"
#include "ExcelGrid.h"
#include "Fields.h"
#include "Theme.h"
#include "UiFonts.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Paints the grid's cells and runs the line entries laid over them, handing navigation keys, paste
// and mouse input to the grid. Each entry carries its row and column as properties, set in
// createEditor and read back in the event filter, so an event can be reported with its cell. Typed
// text reaches the model on every edit through commitData and setModelData, and setEditorData
// brings the model's text back. Painted cells and entries both take their background from the
// model's BackgroundRole.
int row_of(const QObject* editor) { return editor->property("grid_row").toInt(); }
int column_of(const QObject* editor) { return editor->property("grid_column").toInt(); }

}  // namespace

AccountsCellDelegate::AccountsCellDelegate(ExcelGrid* grid)
    : QStyledItemDelegate(grid), grid_(grid) {}

void AccountsCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // The grid's surface shows through a 1 px gap on the left and above every cell.
  painter->fillRect(option.rect, qcolor(THEME.bg_surface));
  const QRect cell = option.rect.adjusted(1, 1, 0, 0);
  const QColor background = index.data(Qt::BackgroundRole).value<QColor>();
  painter->fillRect(cell, background);

  if (index.column() == AccountsModel::SELECT) {
    // Pointed at, ready to be pressed, the box stands on its active colour.
    if (option.state & QStyle::State_MouseOver)
      painter->fillRect(cell, index.data(AccountsModel::TickActiveRole).value<QColor>());
    // Integer division makes side / 2 equal 6, so the 13-pixel box has 6 pixels on either side of
    // the centre pixel.
    const int side = 13;
    const QRect box(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
    // The painter is shared with the cells drawn next, so the antialiasing, pens and brush set for
    // the box must be undone by the restore below.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(qcolor(THEME.text_muted), 1));
    painter->setBrush(background);
    // The half-pixel inset puts the 1-pixel pen on pixel centres; on whole coordinates
    // antialiasing would smear the frame over two pixels.
    painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
      painter->setPen(QPen(qcolor(THEME.text_dark), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF points[] = {{box.left() + 3.0, box.top() + 7.0},
                                {box.left() + 5.5, box.top() + 9.5},
                                {box.left() + 10.0, box.top() + 3.5}};
      painter->drawPolyline(points, 3);
    }
    painter->restore();
    return;
  }

  painter->setPen(qcolor(THEME.grid_border));
  // An outline drawn with a 1-pixel pen extends one pixel beyond the rectangle's width and height,
  // so the size is reduced to keep the frame inside the cell.
  painter->drawRect(cell.adjusted(0, 0, -1, -1));
  painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
  painter->setFont(option.font);
  const QRect text_rect = cell.adjusted(4, 0, -3, 0);
  // The password column's display text is already its mask, so the clear password is not drawn
  // here.
  const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                     Qt::ElideRight, text_rect.width());
  painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

QWidget* AccountsCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex& index) const {
  auto* entry = new QLineEdit(parent);
  take_any_length(entry);  // an edit must not save a long value cut
  entry->setFrame(false);
  entry->setFont(ui_font(9));
  // The event filter opens the grid's menu on a right press; this policy keeps the entry's
  // standard menu from appearing as well.
  entry->setContextMenuPolicy(Qt::PreventContextMenu);
  entry->setProperty("grid_row", index.row());
  entry->setProperty("grid_column", index.column());
  entry->setAccessibleName(
      index.model()->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString());
  // Only the display is masked: text() still returns the real password, which setModelData needs.
  if (index.column() == AccountsModel::PASSWORD) entry->setEchoMode(QLineEdit::Password);
  show_background(entry, index);
  // The table always holds what the entries show, as the user types.
  connect(entry, &QLineEdit::textEdited, this,
          [this, entry] { emit const_cast<AccountsCellDelegate*>(this)->commitData(entry); });
  // createEditor is const, but an event filter must be a non-const object, hence the cast.
  entry->installEventFilter(const_cast<AccountsCellDelegate*>(this));
  return entry;
}

void AccountsCellDelegate::show_background(QLineEdit* entry, const QModelIndex& index) {
  const QString background = index.data(Qt::BackgroundRole).value<QColor>().name();
  // Setting a style sheet restyles the widget, so the last colour is remembered and an unchanged
  // one costs only a comparison. Character 8226 below is U+2022, the bullet the model masks
  // passwords with.
  if (entry->property("grid_background").toString() == background) return;
  entry->setProperty("grid_background", background);
  entry->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                      " padding: 0 2px; selection-background-color: %3;"
                                      " lineedit-password-character: 8226; }")
                           .arg(background, theme_str(THEME.text_dark), theme_str(THEME.accent)));
}

void AccountsCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* entry = static_cast<QLineEdit*>(editor);
  const QString text = index.data(Qt::EditRole).toString();
  // Each keystroke changes the model, whose signal can lead back here. Setting equal text again
  // would move the cursor to the end in the middle of typing.
  if (entry->text() != text) entry->setText(text);
}

void AccountsCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                        const QModelIndex& index) const {
  const QString text = static_cast<QLineEdit*>(editor)->text();
  // Unchanged text is not written, which spares a dataChanged signal for nothing.
  if (index.data(Qt::EditRole).toString() != text) model->setData(index, text, Qt::EditRole);
}

void AccountsCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const {
  editor->setGeometry(option.rect.adjusted(1, 1, 0, 0));
}

// Returning true keeps an event from the entry; events that only inform the grid, such as focus
// and drag moves, go on to the base class and the entry.
bool AccountsCellDelegate::eventFilter(QObject* watched, QEvent* event) {
  auto* entry = qobject_cast<QLineEdit*>(watched);
  if (!entry) return QStyledItemDelegate::eventFilter(watched, event);
  const int r = row_of(entry), c = column_of(entry);
  switch (event->type()) {
    case QEvent::FocusIn:
      grid_->model_data()._on_focus(r, c);
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Checked before the single keys, so that the grid handles the paste and the entry does not
      // insert the clipboard text itself.
      if (key->matches(QKeySequence::Paste)) {
        grid_->_on_paste();
        return true;
      }
      switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
          grid_->_move_down(r, c);
          return true;
        case Qt::Key_Up:
          grid_->_move_up(r, c);
          return true;
        // Tab must stop here: the base delegate would take it as a request to commit and close the
        // editor.
        case Qt::Key_Tab:
          grid_->_on_tab(r, c);
          return true;
        case Qt::Key_Backtab:
          grid_->_on_shift_tab(r, c);
          return true;
        case Qt::Key_Escape:
          return true;  // an entry has no edit to cancel
        default:
          break;
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) {
        grid_->open_context_menu(mouse->globalPosition().toPoint());
        return true;
      }
      if (mouse->button() != Qt::LeftButton) break;
      grid_->cell_pressed(r, c, mouse->modifiers(), mouse->globalPosition().toPoint(), entry);
      // Shift- and Ctrl-clicks end at the grid; a plain click also places the text cursor.
      return mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The pressed entry keeps receiving moves after the pointer has left it, so the position is
      // passed in global coordinates for the grid to place.
      if (mouse->buttons() & Qt::LeftButton)
        grid_->pointer_moved(mouse->globalPosition().toPoint());
      break;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) grid_->end_drag();
      break;
    default:
      break;
  }
  return QStyledItemDelegate::eventFilter(watched, event);
}
