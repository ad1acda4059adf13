// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpreadsheetView.h"

#include "Theme.h"
#include "UiFonts.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

// Styles a read-only table and turns mouse input on its headers into changes of a GridSelection
// that the subclass supplies. Qt's own selection is switched off. A left press on a header goes
// through header_event(), which records the click and sets dragging_; later moves, from a header
// or from the cells, go to drag_over(), which finds what lies under the pointer and extends the
// selection. end_drag() closes the press. The grid's size is asked for at each step, so it may
// change between events.
SpreadsheetView::SpreadsheetView(QWidget* parent, Qt::Alignment header_alignment)
    : QTableView(parent) {
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setFont(ui_font(9));
  setStyleSheet(QStringLiteral("QTableView { background: %1; border: none; }"
                               "QTableCornerButton::section { background: %2; border: none; }")
                    .arg(theme_str(THEME.bg_surface), theme_str(THEME.grid_header)));

  QHeaderView* top = horizontalHeader();
  top->setFont(ui_font(9, true));
  top->setSectionResizeMode(QHeaderView::Fixed);
  top->setSectionsClickable(false);
  top->setHighlightSections(false);
  top->setDefaultAlignment(header_alignment);
  top->setCursor(Qt::PointingHandCursor);
  top->setStyleSheet(
      QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none;"
                     " padding: 4px 5px; }")
          .arg(theme_str(THEME.grid_header), theme_str(THEME.text_light)));
  QHeaderView* side = verticalHeader();
  side->setFont(ui_font(9));
  side->setSectionResizeMode(QHeaderView::Fixed);
  side->setSectionsClickable(false);
  side->setHighlightSections(false);
  side->setDefaultAlignment(Qt::AlignCenter);
  side->setMinimumWidth(35);
  side->setCursor(Qt::PointingHandCursor);
  side->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; color: %2;"
                                     " border: none; border-top: 1px solid %3; padding: 2px 4px; }")
                          .arg(theme_str(THEME.bg_medium), theme_str(THEME.text_light),
                               theme_str(THEME.bg_surface)));
  // Mouse events on a header arrive at its viewport, not at the header itself, so the filter sits
  // there; header_event() compares its `watched` with these same two viewports.
  top->viewport()->installEventFilter(this);
  side->viewport()->installEventFilter(this);

  // The corner above the row numbers reads "#".
  auto* corner = corner_ = new QLabel(QStringLiteral("#"), this);
  corner->setAlignment(Qt::AlignCenter);
  corner->setFont(ui_font(9, true));
  corner->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; }")
                            .arg(theme_str(THEME.grid_header), theme_str(THEME.text_light)));
  // The label lies over the view, so without this it would take the mouse events meant for what is
  // beneath it.
  corner->setAttribute(Qt::WA_TransparentForMouseEvents);
  // No layout manages the corner. It is placed by hand in the space left of the column headers and
  // above the row numbers, again whenever either header changes its geometry.
  auto place_corner = [this, corner] {
    corner->setGeometry(frameWidth(), frameWidth(), verticalHeader()->width(),
                        horizontalHeader()->height());
    corner->raise();
  };
  connect(side, &QHeaderView::geometriesChanged, corner, place_corner);
  connect(top, &QHeaderView::geometriesChanged, corner, place_corner);
}

SpreadsheetView::~SpreadsheetView() {
  // The headers report geometry changes while the view is torn down; the corner (and with it
  // its connections) goes first.
  delete corner_;
}

void SpreadsheetView::_on_mousewheel(int delta) {
  // Division drops the fraction towards zero: a delta of 240 gives -2, two notches up, while 60 or
  // -60 gives 0.
  const int units = -(delta / 120);
  if (units == 0) return;
  QScrollBar* bar = verticalScrollBar();
  // In per-pixel mode the bar's value counts pixels: a viewport 305 px high moves 30 px a notch.
  // The minimum of 1 keeps a viewport under 10 px high scrolling.
  bar->setValue(bar->value() + units * std::max(1, viewport()->height() / 10));
}

void SpreadsheetView::drag_over(QPoint global_pos) {
  QWidget* w = QApplication::widgetAt(global_pos);
  if (!w) return;
  // -1 marks the direction the pointer says nothing about: over the row numbers only r is set,
  // over the column headers only c.
  int r = -1, c = -1;
  // A widget placed in a cell is a child of the viewport and hides it from widgetAt(), so its
  // parent is checked too.
  if (w == viewport() || w->parentWidget() == viewport()) {
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(global_pos));
    if (!index.isValid()) return;
    r = index.row();
    c = index.column();
  } else if (w == verticalHeader()->viewport()) {
    r = verticalHeader()->logicalIndexAt(w->mapFromGlobal(global_pos));
    if (r < 0) return;
  } else if (w == horizontalHeader()->viewport()) {
    c = horizontalHeader()->logicalIndexAt(w->mapFromGlobal(global_pos));
    if (c < 0) return;
  } else {
    return;  // outside the grid: the selection stays as it is
  }
  grid_selection().drag_to(r, c, grid_rows(), grid_columns());
  focus_after_drag();
}

bool SpreadsheetView::header_event(QObject* watched, QEvent* event) {
  const bool on_side = watched == verticalHeader()->viewport();
  const bool on_top = watched == horizontalHeader()->viewport();
  if (!on_side && !on_top) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double-click event in place of the second press, so a quick second click would be
    // lost if only presses were handled.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Other buttons are taken without effect, which keeps the event from the header's own
      // handling.
      if (mouse->button() != Qt::LeftButton) return true;
      const QPoint pos = mouse->position().toPoint();
      GridSelection& s = grid_selection();
      if (on_side) {
        const int r = verticalHeader()->logicalIndexAt(pos);
        if (r < 0) {
          end_drag();  // a press below the rows starts nothing
          return true;
        }
        if (mouse->modifiers() & Qt::ShiftModifier)
          s.row_num_shift_click(r, grid_columns());
        else
          s.row_num_click(r, grid_columns());
      } else {
        const int c = horizontalHeader()->logicalIndexAt(pos);
        if (c < 0) {
          end_drag();
          return true;
        }
        s.header_click(c, grid_rows());
      }
      // Set only once a row or column was hit, so a press on empty header space cannot start a
      // drag.
      dragging_ = true;
      setFocus();
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The header that took the press keeps receiving moves while the button is held, even with
      // the pointer over the cells. Hence the global position, from which drag_over() looks up the
      // widget again.
      if (dragging_ && (mouse->buttons() & Qt::LeftButton))
        drag_over(mouse->globalPosition().toPoint());
      return true;
    }
    case QEvent::MouseButtonRelease:
      end_drag();
      return true;
    default:
      return false;
  }
}

void SpreadsheetView::mouseMoveEvent(QMouseEvent* event) {
  // The button is checked as well as the flag, so a move with no button held never extends the
  // selection, even if dragging_ is still set.
  if (dragging_ && (event->buttons() & Qt::LeftButton))
    drag_over(event->globalPosition().toPoint());
}

void SpreadsheetView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) end_drag();
}
