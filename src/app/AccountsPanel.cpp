// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsPanel.h"

#include "Layouts.h"
#include "PanelTitle.h"
#include "SearchBox.h"
#include "Theme.h"

// Stacks a title row with a search box over an area of fixed height. That area gets an empty
// layout, which the caller fills through grid_area()->layout().
AccountsPanel::AccountsPanel(QWidget* parent) : QWidget(parent) {
  set_background(this, THEME.bg_dark);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = vbox(this, {2, 2, 2, 2});

  auto* title_row = new QWidget(this);
  auto* row = hbox(title_row);
  row->addWidget(panel_title(QStringLiteral("📋 Accounts"), title_row));
  row->addStretch(1);
  search_ = new SearchBox(QStringLiteral("🔍 Search accounts..."), 30, title_row);
  add_with_margin(row, search_, {10, 3, 10, 3});
  column->addWidget(title_row);

  grid_area_ = new QWidget(this);
  set_background(grid_area_, THEME.bg_surface);
  // With the Fixed vertical policy above, this keeps the panel's height steady as the window
  // grows.
  grid_area_->setFixedHeight(220);
  vbox(grid_area_);
  column->addWidget(grid_area_);
}
