// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "EmailRecord.h"
#include "ImapSession.h"
#include "UiTaskQueue.h"
#include "WatchControl.h"
#include "WatchReceiver.h"
#include "WatchTimings.h"

#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <span>

// One folder watched for new mail, in an IMAP session of its own: the login as a check makes
// it, EXAMINE (watching never changes a flag), then IDLE, or NOOP at intervals where the
// server has none. What arrives from the UIDNEXT on is fetched, decoded and posted to the UI
// thread; a lost connection is tried again later, fetching what came meanwhile.
class WatchedFolder {
 public:
  struct Job {
    quint64 id = 0;  // names the watch in what it posts
    Account account;
    bool spam = false;         // the spam folder the probe finds, else the inbox
    bool unread_only = false;  // leave out arrivals another client has already read
  };

  WatchedFolder(Job job, ImapSettings imap, WatchTimings timings, UiTaskQueue::Poster poster,
                WatchReceiver* receiver, std::shared_ptr<WatchControl> control);

  // Watches on a background thread of its own, which never keeps the program alive; it ends
  // after `control` asks it to stop (with LOGOUT), after a refused login, or once the UI queue
  // is gone.
  static void start(Job job, ImapSettings imap, WatchTimings timings, UiTaskQueue::Poster poster,
                    WatchReceiver* receiver, std::shared_ptr<WatchControl> control);

  // The watch itself, on the calling thread, until it ends.
  void run();

  // Watches started with start() whose threads have not ended yet: tests and benchmarks wait
  // for none to be left before their process ends.
  static int running();

 private:
  // Bodies asked for in one command: what a catch-up holds in memory at once stays bounded.
  static constexpr std::size_t FETCH_BATCH = 100;

  enum class End { Stopped, Reconnect, NothingToWatch };
  // One connection, from the login until it ends or fails (ImapError).
  End watch_once();
  // Whether a refused login says to try again later rather than that the password is wrong.
  static bool try_again_later(const QString& refusal);
  // Tells the UI of a loss and waits before the next try, `retry_s` seconds, which it doubles.
  void lost(const QString& error, int& retry_s);
  // Opens the folder and takes its UIDVALIDITY and UIDNEXT; fetches what arrived since the last
  // connection when the folder is the same.
  void examine(ImapSession& session, const QString& folder);
  // Waits for the folder to grow: IDLE where the server has it (`idle`; set false when the
  // server refuses it), else NOOP at intervals. Gives the end when a stop or a reconnection
  // was asked for, none when the folder grew.
  std::optional<End> wait_for_growth(ImapSession& session, bool& idle);
  // Fetches and posts the messages from the UIDNEXT known on; gives whether the server told
  // of further growth meanwhile.
  bool fetch_new(ImapSession& session);
  // Fetches, decodes and posts the messages of these UIDs (ascending), newest first; gives
  // whether the server told of growth meanwhile.
  bool fetch_bodies(ImapSession& session, std::span<const quint32> uids);
  bool ending() const;
  template <typename F>
  void post(F&& call);

  Job job_;
  ImapSettings imap_;
  WatchTimings timings_;
  UiTaskQueue::Poster poster_;
  WatchReceiver* receiver_;
  std::shared_ptr<WatchControl> control_;
  // What the folder was when last opened: its name, UIDVALIDITY and the next UID expected.
  QString folder_;
  std::optional<quint32> uidvalidity_;
  quint64 uidnext_ = 1;
  QElapsedTimer in_since_;  // since when the folder has been open; invalid while not  // past the
                            // last UID once it was seen
};
