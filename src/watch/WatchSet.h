// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "ImapSession.h"
#include "UiTaskQueue.h"
#include "WatchControl.h"
#include "WatchReceiver.h"
#include "WatchTimings.h"

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

// The folders being watched, following the accounts they are asked for: each account's inbox,
// and its spam folder when asked. Lives on the UI thread; each folder runs on its own.
class WatchSet {
 public:
  WatchSet(ImapSettings imap, WatchTimings timings, UiTaskQueue::Poster poster,
           WatchReceiver* receiver);
  ~WatchSet();  // stops every watch
  WatchSet(const WatchSet&) = delete;
  WatchSet& operator=(const WatchSet&) = delete;

  // Watches exactly these accounts' folders: watches no longer asked for stop, new ones start,
  // the others go on undisturbed. `unread_only` holds for the watches this starts.
  void follow(const std::vector<Account>& accounts, bool spam, bool unread_only);
  // Stops every watch, with LOGOUT; their threads end by themselves.
  void stop_all();
  // Forgets watch `id`, which has ended by itself; a later follow() starts it again.
  void forget(quint64 id);
  // Stops the watches of the account that watch `id` belongs to.
  void stop_account_of(quint64 id);
  // Every watch connects again at once: the network is back, or the machine woke up.
  void reconnect_all();

  // The account a running watch reads; none for a watch that was stopped.
  const Account* account_of(quint64 id) const;
  // Accounts with a watch running.
  int account_count() const;
  bool empty() const { return watches_.empty(); }

 private:
  // What makes a watch: the account's login and server, and which folder.
  using Key = std::tuple<QString, QString, QString, QString, bool>;
  static Key key_of(const Account& account, bool spam);
  struct Watch {
    quint64 id = 0;
    Account account;
    std::shared_ptr<WatchControl> control;
  };
  void start(const Account& account, bool spam, bool unread_only);

  ImapSettings imap_;
  WatchTimings timings_;
  UiTaskQueue::Poster poster_;
  WatchReceiver* receiver_;
  std::map<Key, Watch> watches_;
  quint64 next_id_ = 0;
};
