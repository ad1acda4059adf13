// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ThemedButton.h"

#include <QMap>
#include <QWidget>
#include <functional>

// The commands the toolbar's buttons run. An empty command makes its button do nothing.
struct ToolbarCommands {
  std::function<void()> add_account_row;
  std::function<void()> delete_selected_row;
  std::function<void()> save_accounts_to_file;
  std::function<void()> load_accounts_from_file;
  std::function<void()> import_csv;
  std::function<void()> export_csv;
  std::function<void()> select_all;
  std::function<void()> deselect_all;
  std::function<void()> check_selected_emails;
  std::function<void()> test_connection;
};

// The main window's row of command buttons: account and file commands from the left, the
// check and the connection test at the right edge.
class MainToolbar : public QWidget {
  Q_OBJECT

 public:
  MainToolbar(const ToolbarCommands& commands, QWidget* parent = nullptr);

  // The button with this label, or null.
  ThemedButton* button(const QString& label) const { return buttons_.value(label); }

 private:
  QMap<QString, ThemedButton*> buttons_;
};
