// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainToolbar.h"

#include "Layouts.h"
#include "Theme.h"
#include "VerticalSeparator.h"

namespace {

// Builds the toolbar from small specs, each pairing a label, colour and width with a pointer to
// one member of ToolbarCommands. The constructor turns each spec into a button, reads the command
// through that pointer and files the button under its label. The order of the specs is the order
// on screen, and the stretch between the two groups pushes the last two buttons to the right edge.
struct ButtonSpec {
  const char* label;
  std::string_view colour;
  int width;
  std::function<void()> ToolbarCommands::*command;
};

constexpr QMargins BUTTON_MARGIN{3, 0, 3, 0};

}  // namespace

MainToolbar::MainToolbar(const ToolbarCommands& commands, QWidget* parent) : QWidget(parent) {
  set_background(this, THEME.toolbar_bg);
  auto* row = hbox(this, {10, 6, 10, 6});

  auto add = [&](const ButtonSpec& spec) {
    auto* button = new ThemedButton(this, {.text = QString::fromUtf8(spec.label),
                                           .bg_color = QString(theme_str(spec.colour)),
                                           .command = commands.*spec.command,
                                           .width = spec.width});
    // The key is the whole label with its symbol, so button() finds "🗑 Delete" but not "Delete".
    // Labels must differ, as a repeated one would replace the earlier entry.
    buttons_.insert(button->text(), button);
    add_with_margin(row, button, BUTTON_MARGIN);
  };

  const ButtonSpec left[] = {
      {"➕ Add Account", THEME.btn_green, 130, &ToolbarCommands::add_account_row},
      {"🗑 Delete", THEME.btn_red, 90, &ToolbarCommands::delete_selected_row},
      {"💾 Save", THEME.btn_green, 80, &ToolbarCommands::save_accounts_to_file},
      {"🔄 Reload", THEME.btn_green, 90, &ToolbarCommands::load_accounts_from_file},
      {"📥 Import CSV", THEME.btn_blue, 110, &ToolbarCommands::import_csv},
      {"📤 Export CSV", THEME.btn_blue, 110, &ToolbarCommands::export_csv},
  };
  for (const auto& spec : left) add(spec);
  add_with_margin(row, new VerticalSeparator(this), {10, 0, 10, 0});
  add({"☑ Select All", THEME.btn_gray, 100, &ToolbarCommands::select_all});
  add({"☐ Deselect", THEME.btn_gray, 100, &ToolbarCommands::deselect_all});

  row->addStretch(1);
  add({"📬 Check Emails", THEME.accent_blue, 130, &ToolbarCommands::check_selected_emails});
  add({"🔌 Test", THEME.btn_blue, 80, &ToolbarCommands::test_connection});
}
