// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class SearchBox;

// The upper panel: a title row with the accounts search box, over a 220 px area that holds
// the accounts grid. It keeps its height when the window grows.
class AccountsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit AccountsPanel(QWidget* parent = nullptr);

  SearchBox* search_box() const { return search_; }
  // Where the accounts grid goes; it fills the area.
  QWidget* grid_area() const { return grid_area_; }

 private:
  SearchBox* search_;
  QWidget* grid_area_;
};
