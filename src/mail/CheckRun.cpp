// SPDX-License-Identifier: GPL-3.0-or-later
#include "CheckRun.h"

#include "CheckTally.h"
#include "MailboxReader.h"
#include "OrderedWork.h"
#include "SeenFile.h"
#include "StateFile.h"

#include <QDateTime>
#include <exception>
#include <thread>

// Runs one mail check from start to end and turns each result into a task for the UI queue.
// Reading and showing are split: the read step only fetches and returns records or an error text,
// while the show step alone changes the seen store and the tally, account by account. Progress,
// status, records and row colours all leave through the post helper. Once the accounts are done,
// the seen store is saved, then handed to the receiver together with any save error, and the
// closing posts follow.
CheckRun::CheckRun(Job job, ImapSettings imap, UiTaskQueue::Poster poster,
                   CheckRunReceiver* receiver, int readers)
    : job_(std::move(job)),
      imap_(std::move(imap)),
      poster_(std::move(poster)),
      receiver_(receiver),
      readers_(readers) {}

void CheckRun::start(Job job, ImapSettings imap, UiTaskQueue::Poster poster,
                     CheckRunReceiver* receiver) {
  // The closure owns the whole run, so the job outlives the caller of start. It is mutable because
  // the run changes its own copy of the seen store.
  std::thread([run = CheckRun(std::move(job), std::move(imap), std::move(poster),
                              receiver)]() mutable {
    run._check_emails_thread();
  }).detach();
}

// Tasks capture the receiver pointer and their own values, not the run: a delayed one can fire
// after the run has ended and been destroyed.
template <typename F>
void CheckRun::post(int delay_ms, F&& call) {
  // The receiver lives as long as the queue; tasks posted after that are dropped.
  poster_.post(delay_ms, [receiver = receiver_, call = std::forward<F>(call)] { call(*receiver); });
}

// Runs on several threads at once, so it reads only the mode and settings of the job and leaves
// the seen store alone.
CheckRun::AccountReading CheckRun::read(const Account& account) const {
  const MailboxReader reader(imap_);
  const CheckSettings& s = job_.settings;
  AccountReading reading;
  try {
    if (job_.mode == QLatin1String("since_date")) {
      // Thrown inside the try, so a missing date becomes this account's error and does not end the
      // run.
      if (!s.since_dt) throw ImapError("no start date was chosen");
      reading.records =
          reader.fetch_emails_since(account, *s.since_dt, s.unread_only, s.check_spam);
    } else {
      reading.records = reader.fetch_emails(account, s.num, s.unread_only, s.check_spam);
    }
  } catch (const std::exception& e) {
    reading.error = QString::fromUtf8(e.what());
  }
  return reading;
}

namespace {

EmailRecord error_record(const Account& account, const QString& error) {
  EmailRecord record;
  record.account = account.email;
  record._acc_data = account;
  record.subject = QStringLiteral("❌ Error: ") + error;
  record.body = error;
  return record;  // no folder, no identifier, neither new nor unread
}

QString counts_text(const char* form, const CheckTally& tally) {
  return QString::fromUtf8(form).arg(tally.total).arg(tally.unread_total).arg(tally.new_count);
}

}  // namespace

void CheckRun::_check_emails_thread() {
  const std::vector<CheckAccount>& accounts = job_.accounts;
  if (accounts.empty()) {
    post(0, [](CheckRunReceiver& r) { r.set_progress(0); });
    post(0, [](CheckRunReceiver& r) { r.run_finished(); });
    return;
  }
  const QDateTime now = QDateTime::currentDateTime();
  const QString check_time = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  CheckTally tally(now.toString(QStringLiteral("yyyyMMdd")));

  post(0, [](CheckRunReceiver& r) { r.clear_list(); });
  post(0, [](CheckRunReceiver& r) { r.set_progress(0); });

  // Accounts are read several at once, but shown one after the other in their order: the
  // screen gets the same posts as from reading them one by one, only sooner.
  const std::size_t n = accounts.size();
  const auto announce = [&](std::size_t i) {
    post(0, [p = double(i) / double(n) * 100.0](CheckRunReceiver& r) { r.set_progress(p); });
    post(0,
         [text = QStringLiteral("⏳ Checking %1/%2: %3...")
                     .arg(i + 1)
                     .arg(n)
                     .arg(accounts[i].account.email)](CheckRunReceiver& r) { r.set_status(text); });
  };
  const auto show = [&](std::size_t i, AccountReading&& reading) {
    const quint64 row = accounts[i].row;
    const Account& account = accounts[i].account;
    std::optional<QString> error = std::move(reading.error);
    if (!error) {
      try {
        tally.add_account(job_.seen, account, reading.records);
      } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
      }
    }
    if (error) {
      post(0, [batch = std::vector{error_record(account, *error)}](CheckRunReceiver& r) {
        r.add_batch(batch);
      });
      post(0, [row, run = job_.run](CheckRunReceiver& r) { r.highlight_row(row, false, run); });
      post(5000, [row, run = job_.run](CheckRunReceiver& r) { r.reset_row_color(row, run); });
      return;
    }
    post(0, [batch = std::move(reading.records)](CheckRunReceiver& r) { r.add_batch(batch); });
    post(0, [row, check_time](CheckRunReceiver& r) { r.set_last_checked(row, check_time); });
    post(0, [row, run = job_.run](CheckRunReceiver& r) { r.highlight_row(row, true, run); });
    post(4000, [row, run = job_.run](CheckRunReceiver& r) { r.reset_row_color(row, run); });
    post(0, [text = counts_text("⏳ %1 email(s) so far · %2 unread · %3 new...", tally)](
                CheckRunReceiver& r) { r.set_status(text); });
  };

  if (!poster_.active()) return;  // the program is closing; nothing would be seen
  announce(0);
  OrderedWork<AccountReading>::run(
      n, readers_, [&](std::size_t i) { return read(accounts[i].account); },
      [&](std::size_t i, AccountReading&& reading) {
        show(i, std::move(reading));
        if (i + 1 < n) announce(i + 1);
      },
      [this] { return poster_.active(); });
  if (!poster_.active()) return;

  std::optional<QString> save_error;
  try {
    SeenFile::save(StateFile(job_.seen_file), job_.seen);
  } catch (const StateFileError& e) {
    save_error = e.text();
  }
  post(0, [seen = job_.seen, save_error](CheckRunReceiver& r) {
    r.seen_store_done(seen, save_error);
  });
  post(0, [](CheckRunReceiver& r) { r.save_accounts(); });
  post(0, [](CheckRunReceiver& r) { r.set_progress(100); });
  post(0, [text = counts_text("✅ %1 email(s) · %2 unread · %3 new — Double-click to open", tally)](
              CheckRunReceiver& r) { r.set_status(text); });
  post(0, [](CheckRunReceiver& r) { r.run_finished(); });
  if (tally.new_count > 0)
    post(0, [count = tally.new_count, records = std::move(tally.new_records)](CheckRunReceiver& r) {
      r.send_notification(count, records);
    });
  post(1500, [run = job_.run](CheckRunReceiver& r) { r.reset_progress(run); });
}
