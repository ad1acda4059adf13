// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// A vertical line 1 px wide in the muted text colour, for toolbars. It fills the bar's height
// less 2 px above and below.
class VerticalSeparator : public QWidget {
  Q_OBJECT

 public:
  explicit VerticalSeparator(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
