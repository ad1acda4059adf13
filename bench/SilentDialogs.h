// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"

#include <optional>

// Answers every box at once, Yes where asked: a benchmark's check must not wait for a click on
// the new-mail box.
class SilentDialogs : public Dialogs {
 public:
  void show_info(QWidget*, const QString&, const QString&) override {}
  void show_warning(QWidget*, const QString&, const QString&) override {}
  void show_error(QWidget*, const QString&, const QString&) override {}
  bool ask_yes_no(QWidget*, const QString&, const QString&, bool, Default) override { return true; }
  std::optional<bool> ask_yes_no_cancel(QWidget*, const QString&, const QString&) override {
    return true;
  }
  std::optional<QString> ask_save_path(QWidget*, const FileQuestion&) override { return {}; }
  std::optional<QString> ask_open_path(QWidget*, const FileQuestion&) override { return {}; }
};
