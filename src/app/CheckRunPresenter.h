// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CheckRun.h"

#include <map>

class CorvantisApp;

// Shows a check run's results in the main window: the list, the account rows' stamps and
// flashes, the status line and the progress bar. A run's timed resets undo only what that run
// showed: a later run's flash of the same row and its progress stay.
class CheckRunPresenter : public CheckRunReceiver {
 public:
  explicit CheckRunPresenter(CorvantisApp& app) : app_(app) {}

  // A new run starts: its number, for its job.
  quint64 begin_run() { return ++latest_run_; }

  void set_progress(double value) override;
  void set_status(const QString& text) override;
  void clear_list() override;
  void add_batch(const std::vector<EmailRecord>& records) override;
  void set_last_checked(quint64 row, const QString& time) override;
  void highlight_row(quint64 row, bool success, quint64 run) override;
  void reset_row_color(quint64 row, quint64 run) override;
  void seen_store_done(const SeenStore& seen, const std::optional<QString>& save_error) override;
  void save_accounts() override;
  void run_finished() override;
  void send_notification(int count, const std::vector<EmailRecord>& new_records) override;
  void reset_progress(quint64 run) override;

 private:
  // The row's current position; none when the row was deleted during the run.
  std::optional<int> row_of(quint64 row) const;

  CorvantisApp& app_;
  std::optional<QString> seen_save_error_;
  quint64 latest_run_ = 0;
  // The run whose flash a row shows, until that run resets it.
  std::map<quint64, quint64> flashed_by_;
};
