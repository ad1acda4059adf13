// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GridSelection.h"

#include <QTableView>

class QLabel;

// What both of the program's grids share: the look of their headers with the "#" corner, the
// selection by row numbers, column headers and dragging (on a GridSelection), and scrolling
// by wheel notches of a tenth of the visible height.
class SpreadsheetView : public QTableView {
  Q_OBJECT

 public:
  SpreadsheetView(QWidget* parent, Qt::Alignment header_alignment);
  ~SpreadsheetView() override;

  // Scrolls by a wheel delta (120 a notch): a tenth of the visible height per notch, up for a
  // positive delta; less than a notch scrolls nothing.
  void _on_mousewheel(int delta);

  // Whether a press of the left button is under way that pointer movement turns into a drag.
  bool dragging() const { return dragging_; }
  // The press under way ends: at the left button's release, or at a press that starts none.
  virtual void end_drag() { dragging_ = false; }

 protected:
  virtual GridSelection& grid_selection() = 0;
  virtual int grid_rows() const = 0;
  virtual int grid_columns() const = 0;
  // Focus to the grid after a drag step; a grid may keep it where it is.
  virtual void focus_after_drag() { setFocus(); }

  // Runs the drag of the cell selection to whatever part of the grid is at `global_pos`.
  void drag_over(QPoint global_pos);
  // Row-number and column-header clicks and drags; true when the event was taken.
  bool header_event(QObject* watched, QEvent* event);

  // A drag of the cell selection goes on while the left button is held after a press.
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  bool dragging_ = false;

 private:
  QLabel* corner_ = nullptr;
};
