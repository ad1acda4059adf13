// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CheckRun.h"
#include "NetworkReturn.h"
#include "SleepDetector.h"
#include "WatchReceiver.h"
#include "WatchSet.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class CorvantisApp;

// Watching for new mail on the main window: the "Watch for New Mail" box starts and stops the
// watched set, arrivals go to the top of the list with a flash of their account's row and a
// notification, losses and refusals go to the status line. During a check run the run owns
// the seen store and the list, so arrivals wait for its end.
class WatchPresenter : public WatchReceiver {
 public:
  explicit WatchPresenter(CorvantisApp& app);
  ~WatchPresenter() override;

  // The box was ticked (takes the ticked accounts as a check does) or unticked.
  void set_watching(bool on);
  bool watching() const { return set_ && watching_; }
  // A check run starts with these accounts: while watching, they are the ones watched.
  void follow_run(const std::vector<CheckAccount>& accounts);
  // The run has shown its summary: what arrived meanwhile is shown now.
  void run_finished();
  // Every watch connects again at once.
  void reconnect_all();
  // Watched folders that are open now.
  int open_folders() const { return int(open_.size()); }

  void watch_opened(quint64 watch) override;
  void watch_arrivals(quint64 watch, const std::vector<EmailRecord>& records) override;
  void watch_lost(quint64 watch, const QString& error, int retry_s) override;
  void watch_refused(quint64 watch, const QString& error) override;
  void watch_ended(quint64 watch) override;

 private:
  struct Arrival {
    Account account;
    std::vector<EmailRecord> records;
  };
  // Decides what is new, adds the rows at the top, flashes, announces. Leaves out the messages
  // the list holds already for that account and folder.
  void show(Arrival arrival);
  // Flashes the first row that holds the address now, and resets it after `ms` unless a later
  // flash of the row came meanwhile.
  void flash(const QString& address, bool success, int ms);
  void uncheck_box();
  void show_watching();
  // Drops what is known of watches the set no longer has.
  void forget_stopped();

  CorvantisApp& app_;
  std::unique_ptr<WatchSet> set_;
  std::unique_ptr<SleepDetector> sleep_;
  std::unique_ptr<NetworkReturn> network_;
  bool watching_ = false;
  std::set<quint64> open_;              // watches whose folder is open
  std::set<quint64> lost_;              // watches whose last news was a loss
  std::vector<Arrival> waiting_;        // arrivals during a check run, in order
  std::map<quint64, quint64> flashes_;  // account row -> its latest flash
  quint64 flash_count_ = 0;
};
