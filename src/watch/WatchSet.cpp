// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchSet.h"

#include "WatchedFolder.h"

#include <set>
#include <system_error>

WatchSet::WatchSet(ImapSettings imap, WatchTimings timings, UiTaskQueue::Poster poster,
                   WatchReceiver* receiver)
    : imap_(std::move(imap)), timings_(timings), poster_(std::move(poster)), receiver_(receiver) {}

WatchSet::~WatchSet() { stop_all(); }

WatchSet::Key WatchSet::key_of(const Account& account, bool spam) {
  // A changed password or server is another watch: the old one could not log in again.
  return {account.email, account.password, account.imap_server, account.imap_port, spam};
}

void WatchSet::follow(const std::vector<Account>& accounts, bool spam, bool unread_only) {
  std::set<Key> wanted;
  for (const Account& account : accounts) {
    wanted.insert(key_of(account, false));
    if (spam) wanted.insert(key_of(account, true));
  }
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    it->second.control->stop();
    it = watches_.erase(it);
  }
  for (const Account& account : accounts) {
    if (!watches_.count(key_of(account, false))) start(account, false, unread_only);
    if (spam && !watches_.count(key_of(account, true))) start(account, true, unread_only);
  }
}

void WatchSet::start(const Account& account, bool spam, bool unread_only) {
  Watch watch{++next_id_, account, std::make_shared<WatchControl>()};
  try {
    WatchedFolder::start({watch.id, account, spam, unread_only}, imap_, timings_, poster_,
                         receiver_, watch.control);
  } catch (const std::system_error&) {  // no thread to be had: the folder goes unwatched
    return;
  }
  watches_.emplace(key_of(account, spam), std::move(watch));
}

void WatchSet::stop_all() {
  for (auto& [key, watch] : watches_) watch.control->stop();
  watches_.clear();
}

void WatchSet::stop_account_of(quint64 id) {
  const Account* account = account_of(id);
  if (!account) return;
  const Key inbox = key_of(*account, false);
  const Key spam = key_of(*account, true);
  for (const Key& key : {inbox, spam}) {
    const auto it = watches_.find(key);
    if (it == watches_.end()) continue;
    it->second.control->stop();
    watches_.erase(it);
  }
}

void WatchSet::forget(quint64 id) {
  std::erase_if(watches_, [id](const auto& entry) { return entry.second.id == id; });
}

void WatchSet::reconnect_all() {
  for (auto& [key, watch] : watches_) watch.control->reconnect();
}

const Account* WatchSet::account_of(quint64 id) const {
  for (const auto& [key, watch] : watches_)
    if (watch.id == id) return &watch.account;
  return nullptr;
}

int WatchSet::account_count() const {
  std::set<QString> addresses;
  for (const auto& [key, watch] : watches_) addresses.insert(watch.account.email);
  return int(addresses.size());
}
