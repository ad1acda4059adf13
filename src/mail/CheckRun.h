// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "CheckSettings.h"
#include "EmailRecord.h"
#include "ImapSession.h"
#include "SeenStore.h"
#include "UiTaskQueue.h"

#include <QString>
#include <optional>
#include <vector>

// One account of a check run: a copy of its row, and the row's identity in the accounts table
// (which stays with the row when other rows are added or deleted).
struct CheckAccount {
  quint64 row = 0;
  Account account;
};

// The UI side of a check run. Every call arrives on the UI thread, in the order the run made
// it; the run never touches the UI itself. The timed resets come seconds after the flash or the
// end they undo, and name their run: by then a later run may have started.
class CheckRunReceiver {
 public:
  virtual ~CheckRunReceiver() = default;
  virtual void set_progress(double value) = 0;
  virtual void set_status(const QString& text) = 0;
  virtual void clear_list() = 0;
  virtual void add_batch(const std::vector<EmailRecord>& records) = 0;
  virtual void set_last_checked(quint64 row, const QString& time) = 0;
  virtual void highlight_row(quint64 row, bool success, quint64 run) = 0;
  virtual void reset_row_color(quint64 row, quint64 run) = 0;
  // The seen store as the run leaves it; `save_error` tells why its file was not written.
  virtual void seen_store_done(const SeenStore& seen, const std::optional<QString>& save_error) = 0;
  virtual void save_accounts() = 0;
  // The run has nothing more to do; only its notification and the progress reset follow.
  virtual void run_finished() = 0;
  virtual void send_notification(int count, const std::vector<EmailRecord>& new_records) = 0;
  // The progress bar back to 0, 1.5 s after the run's end.
  virtual void reset_progress(quint64 run) = 0;
};

// A check run: reads the accounts over IMAP, up to `READERS` at once, decides which messages
// are new by the seen store in account order, and posts every result to the UI thread in that
// order, as reading them one after another would.
class CheckRun {
 public:
  struct Job {
    std::vector<CheckAccount> accounts;
    QString mode;  // "last_n" or "since_date"
    CheckSettings settings;
    SeenStore seen;     // the run's own copy; handed back at the end
    QString seen_file;  // absolute, so the working directory may change meanwhile
    quint64 run = 0;    // which run this is, for its timed resets
  };

  // Accounts read at once, each in a session of its own.
  static constexpr int READERS = 8;

  CheckRun(Job job, ImapSettings imap, UiTaskQueue::Poster poster, CheckRunReceiver* receiver,
           int readers = READERS);

  // Runs the check on a background thread of its own, which never keeps the program alive: it
  // is not joined, and starts and shows no further account once the UI queue is gone.
  static void start(Job job, ImapSettings imap, UiTaskQueue::Poster poster,
                    CheckRunReceiver* receiver);

  // The run itself, on the calling thread.
  void _check_emails_thread();

 private:
  template <typename F>
  void post(int delay_ms, F&& call);
  // One account's messages, or why they could not be read; on a reading thread.
  struct AccountReading {
    std::vector<EmailRecord> records;
    std::optional<QString> error;
  };
  AccountReading read(const Account& account) const;

  Job job_;
  ImapSettings imap_;
  UiTaskQueue::Poster poster_;
  CheckRunReceiver* receiver_;
  int readers_;
};
