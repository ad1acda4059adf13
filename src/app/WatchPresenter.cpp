// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchPresenter.h"

#include "CheckTally.h"
#include "CorvantisApp.h"
#include "OptionsBar.h"
#include "Theme.h"

#include <QCheckBox>
#include <QDateTime>
#include <QSignalBlocker>
#include <set>
#include <tuple>

// Connects the watched set to the main window, with state shared between the box, the check run
// and the watch callbacks. set_watching() and follow_run() tell the set which accounts to follow;
// news comes back under a watch id, and ids the set no longer knows are dropped. Arrivals go
// through show(), at once or from waiting_ after a run. open_ and lost_ hold watch ids and are
// trimmed whenever the set changes.
WatchPresenter::WatchPresenter(CorvantisApp& app) : app_(app) {}

// Members go in reverse order, so the two detectors, whose callbacks use the set, are destroyed
// before it.
WatchPresenter::~WatchPresenter() = default;

void WatchPresenter::set_watching(bool on) {
  if (!on) {
    if (!watching_) return;
    // Cleared before stop_all(), so late news from a stopping watch fails the watching() checks.
    watching_ = false;
    if (set_) set_->stop_all();
    open_.clear();
    lost_.clear();
    waiting_.clear();  // what arrived meanwhile belonged to the watch
    app_.status_var = QStringLiteral("👁 Stopped watching.");
    return;
  }
  const std::optional<std::vector<CheckAccount>> accounts = app_.accounts_to_check();
  if (!accounts) {  // a box said why
    uncheck_box();
    return;
  }
  // Made at the first start and kept after a stop; until the next start the detectors' callbacks
  // do nothing, as watching() is false.
  if (!set_) {
    set_ = std::make_unique<WatchSet>(app_.imap_settings(), app_.watch_timings(),
                                      app_.ui_queue().poster(), this);
    sleep_ = std::make_unique<SleepDetector>([this] { reconnect_all(); });
    network_ = std::make_unique<NetworkReturn>([this] { reconnect_all(); });
  }
  // Has to come before follow_run(), which returns at once while not watching.
  watching_ = true;
  follow_run(*accounts);
  show_watching();
}

void WatchPresenter::uncheck_box() {
  QCheckBox* box = app_.options_bar()->watch_box();
  // Keeps slots connected to the box from taking this for the user's own untick.
  const QSignalBlocker quiet(box);
  box->setChecked(false);
}

void WatchPresenter::follow_run(const std::vector<CheckAccount>& accounts) {
  if (!watching()) return;
  std::vector<Account> watched;
  for (const CheckAccount& a : accounts) watched.push_back(a.account);
  set_->follow(watched, app_.check_spam(), app_.unread_only());
  forget_stopped();
}

void WatchPresenter::reconnect_all() {
  if (watching()) set_->reconnect_all();
}

void WatchPresenter::run_finished() {
  // Emptied before the loop, so an arrival queued meanwhile cannot disturb the vector being
  // walked.
  std::vector<Arrival> waiting = std::exchange(waiting_, {});
  for (Arrival& arrival : waiting) show(std::move(arrival));
}

void WatchPresenter::watch_opened(quint64 watch) {
  if (!watching() || !set_->account_of(watch)) return;
  open_.insert(watch);
  // Back after a loss: the status line says so instead of the loss.
  if (lost_.erase(watch) > 0) show_watching();
}

void WatchPresenter::show_watching() {
  app_.status_var =
      QStringLiteral("👁 Watching %1 account(s) for new mail").arg(set_->account_count());
}

void WatchPresenter::forget_stopped() {
  // Uses set_ unchecked, so callers test watching() first.
  std::erase_if(open_, [this](quint64 id) { return !set_->account_of(id); });
  std::erase_if(lost_, [this](quint64 id) { return !set_->account_of(id); });
}

void WatchPresenter::watch_arrivals(quint64 watch, const std::vector<EmailRecord>& records) {
  if (!watching()) return;
  const Account* account = set_->account_of(watch);
  if (!account) return;  // stopped since
  // Holds copies, so it stays usable if the watch stops while it waits.
  Arrival arrival{*account, records};
  if (app_.check_running()) {
    waiting_.push_back(std::move(arrival));
    return;
  }
  show(std::move(arrival));
}

void WatchPresenter::show(Arrival arrival) {
  std::vector<EmailRecord>& records = arrival.records;
  // Also outside a run: a server tells an idling client of a message some time after its
  // delivery (Cyrus and Courier at their own poll), and a run may have listed it meanwhile.
  std::set<std::tuple<QString, QString, QString>> listed;
  // The key has account, folder and id, so the same id in another folder still counts as unlisted.
  for (const EmailRecord& r : app_.items.email_full_data)
    listed.emplace(r.account, r.folder_or_inbox(), r.message_id);
  std::erase_if(records, [&](const EmailRecord& r) {
    return listed.count({arrival.account.email, r.folder_or_inbox(), r.message_id}) > 0;
  });
  if (records.empty()) return;
  CheckTally tally(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd")));
  tally.add_account(app_.seen_ids, arrival.account, records);
  if (tally.new_count > 0) app_.save_seen();
  app_._add_arrivals(records);
  flash(arrival.account.email, true, 4000);
  if (tally.new_count == 0) return;  // all known already: listed, not announced
  app_.status_var = QStringLiteral("📬 %1 new email(s) for %2")
                        .arg(QString::number(tally.new_count), arrival.account.email);
  app_.send_desktop_notification(tally.new_count, tally.new_records);
}

// Keeps the row's id, not its index, since rows may move before the reset. The token lets the
// latest flash win: after flash 1 at 0 s for 4 s and flash 2 at 1 s for 5 s, the timer at 4 s
// finds token 2 and leaves the colour, and the one at 6 s resets it.
void WatchPresenter::flash(const QString& address, bool success, int ms) {
  const std::optional<int> at = app_.grid->first_row_of(address);
  if (!at) return;
  const quint64 row = app_.grid->row_id(*at);
  const quint64 token = ++flash_count_;
  flashes_[row] = token;
  app_.grid->highlight_row(*at, qcolor(success ? THEME.success_bg : THEME.error_bg));
  app_.ui_queue().post(ms, [this, row, token] {
    const auto it = flashes_.find(row);
    if (it == flashes_.end() || it->second != token) return;  // a later flash shows
    flashes_.erase(it);
    if (const auto now = app_.grid->row_of(row)) app_.grid->reset_row_color(*now);
  });
}

void WatchPresenter::watch_lost(quint64 watch, const QString& error, int retry_s) {
  if (!watching()) return;
  const Account* account = set_->account_of(watch);
  if (!account) return;
  const QString address = account->email;
  open_.erase(watch);
  lost_.insert(watch);
  flash(address, false, 5000);
  app_.status_var = QStringLiteral("👁 Lost %1: %2 — retrying in %3 s")
                        .arg(address, error, QString::number(retry_s));
}

void WatchPresenter::watch_refused(quint64 watch, const QString& error) {
  if (!watching()) return;
  const Account* account = set_->account_of(watch);
  if (!account) return;
  // Copied first, as the pointer comes from the set that stop_account_of() changes. watching_
  // stays true even if no account is left.
  const QString address = account->email;
  set_->stop_account_of(watch);
  forget_stopped();
  app_.status_var = QStringLiteral("👁 Stopped watching %1: %2").arg(address, error);
}

void WatchPresenter::watch_ended(quint64 watch) {
  if (!watching()) return;
  // The set has to drop the id first, because forget_stopped() asks it which ids remain.
  set_->forget(watch);
  forget_stopped();
}
