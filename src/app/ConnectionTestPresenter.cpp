// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionTestPresenter.h"

#include "ConnectionTest.h"
#include "CorvantisApp.h"
#include "Theme.h"

#include <system_error>

// Starts a test of the ticked accounts and leaves the rest to three callbacks, which tint rows and
// report the outcome. The callbacks capture this presenter, so it must outlive every task still
// waiting in the UI queue.
void ConnectionTestPresenter::test_connection() {
  std::vector<std::pair<int, Account>> accounts = app_.grid->get_selected_accounts();
  if (accounts.empty()) {
    app_.dialogs().show_info(app_.root, QStringLiteral("Info"),
                             QStringLiteral("Check ✔ at least one account to test."));
    return;
  }
  // The accounts are counted here because the call below moves them away.
  app_.status_var = QStringLiteral("⏳ Testing %1 account(s)...").arg(accounts.size());
  // An index past the last row by the time a tint arrives tints nothing.
  try {
    ConnectionTest::start(
        std::move(accounts), app_.imap_settings(), app_.smtp_settings(), app_.ui_queue().poster(),
        {.highlight_row =
             [this](int row, bool passed) {
               app_.grid->highlight_row(row, qcolor(passed ? THEME.success_bg : THEME.error_bg));
             },
         .reset_row_color = [this](int row) { app_.grid->reset_row_color(row); },
         .finished =
             [this](const QString& report) {
               app_.status_var = QStringLiteral("Test complete.");
               app_.dialogs().show_info(app_.root, QStringLiteral("Connection Test Results"),
                                        report);
             }});
  } catch (const std::system_error& e) {  // no thread could be started
    // Takes the place of the "⏳" text, which would otherwise stay, since no worker exists to call
    // finished.
    app_.status_var =
        QStringLiteral("❌ Could not start the test: %1").arg(QString::fromUtf8(e.what()));
  }
}
