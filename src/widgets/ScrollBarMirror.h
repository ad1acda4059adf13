// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QScrollBar>

class QAbstractScrollArea;

// A scroll area's own vertical scroll bar, hidden, kept in step both ways with a scroll bar
// placed elsewhere in the window: a text area's scroll bar can then run beside more than the
// area itself.
class ScrollBarMirror : public QScrollBar {
 public:
  // Gives `area` a hidden vertical scroll bar that `shown` follows and drives.
  static void attach(QAbstractScrollArea* area, QScrollBar* shown);

 protected:
  void sliderChange(SliderChange change) override;

 private:
  explicit ScrollBarMirror(QScrollBar* shown);

  QPointer<QScrollBar> shown_;
};
