// SPDX-License-Identifier: GPL-3.0-or-later
#include "CheckRunPresenter.h"

#include "CorvantisApp.h"
#include "Theme.h"

// Passes the results of a check run on to the main window's properties, grids and dialogs. Account
// rows are named by an id that stays with the row, and row_of turns it into the present index at
// each call, so a row deleted meanwhile is skipped. An error from saving the seen file is held
// until run_finished.
void CheckRunPresenter::set_progress(double value) { app_.progress_var = value; }

void CheckRunPresenter::set_status(const QString& text) { app_.status_var = text; }

void CheckRunPresenter::clear_list() { app_.reset_message_list(); }

void CheckRunPresenter::add_batch(const std::vector<EmailRecord>& records) {
  app_._add_email_batch(records);
}

std::optional<int> CheckRunPresenter::row_of(quint64 row) const { return app_.grid->row_of(row); }

void CheckRunPresenter::set_last_checked(quint64 row, const QString& time) {
  if (const auto at = row_of(row)) app_.grid->set_cell_value(*at, "last_checked", time);
}

void CheckRunPresenter::highlight_row(quint64 row, bool success, quint64 run) {
  flashed_by_[row] = run;
  if (const auto at = row_of(row))
    app_.grid->highlight_row(*at, qcolor(success ? THEME.success_bg : THEME.error_bg));
}

void CheckRunPresenter::reset_row_color(quint64 row, quint64 run) {
  const auto flash = flashed_by_.find(row);
  if (flash == flashed_by_.end() || flash->second != run) return;  // a later run's flash
  flashed_by_.erase(flash);
  if (const auto at = row_of(row)) app_.grid->reset_row_color(*at);
}

void CheckRunPresenter::reset_progress(quint64 run) {
  if (run == latest_run_) app_.progress_var = 0;  // else a later run's progress shows
}

void CheckRunPresenter::seen_store_done(const SeenStore& seen,
                                        const std::optional<QString>& save_error) {
  // Replaces the whole store, so nothing else may change seen_ids while a run is under way.
  app_.seen_ids = seen;
  seen_save_error_ = save_error;
}

void CheckRunPresenter::save_accounts() { app_.save_accounts_to_file(); }

void CheckRunPresenter::run_finished() {
  app_._on_check_finished();
  // The stored error is emptied before the box opens, so one failure is announced once.
  if (const std::optional<QString> error = std::exchange(seen_save_error_, std::nullopt))
    app_.dialogs().show_warning(
        app_.root, QStringLiteral("Warning"),
        QStringLiteral("Could not save the list of messages already seen: %1\n\nThe messages "
                       "of this check may be announced as new again after a restart.")
            .arg(*error));
}

void CheckRunPresenter::send_notification(int count, const std::vector<EmailRecord>& new_records) {
  app_.send_notification(count, new_records);
}
