// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchedFolder.h"

#include "MailboxReader.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <thread>

namespace {

bool is_exists(const ImapResponse& response) {
  return response.untagged() && response.second_word() == "EXISTS";
}

bool any_exists(const std::vector<ImapResponse>& untagged) {
  return std::any_of(untagged.begin(), untagged.end(), is_exists);
}

// A UID or UIDVALIDITY: 1 to 4294967295.
std::optional<quint32> uid_number(QByteArrayView text) {
  bool ok = false;
  const qulonglong value = text.trimmed().toULongLong(&ok);
  if (!ok || value == 0 || value > std::numeric_limits<quint32>::max()) return std::nullopt;
  return quint32(value);
}

// The number of a "[NAME n]" response code among the untagged OKs, as EXAMINE answers them.
std::optional<quint32> code_number(const ImapResult& result, QByteArrayView name) {
  for (const ImapResponse& r : result.untagged) {
    if (!r.untagged() || r.first_word() != "OK") continue;
    const QByteArray code = r.code();
    const qsizetype space = code.indexOf(' ');
    if (space > 0 && QByteArrayView(code).first(space).compare(name, Qt::CaseInsensitive) == 0)
      return uid_number(QByteArrayView(code).sliced(space + 1));
  }
  return std::nullopt;
}

// One message of a UID FETCH answer.
struct Fetched {
  quint32 number = 0;  // its sequence number, for a made-up identifier as a check makes it
  bool seen = false;
  QByteArray raw;
};

std::atomic<int> running_threads = 0;

}  // namespace

int WatchedFolder::running() { return running_threads; }

WatchedFolder::WatchedFolder(Job job, ImapSettings imap, WatchTimings timings,
                             UiTaskQueue::Poster poster, WatchReceiver* receiver,
                             std::shared_ptr<WatchControl> control)
    : job_(std::move(job)),
      imap_(std::move(imap)),
      timings_(timings),
      poster_(std::move(poster)),
      receiver_(receiver),
      control_(std::move(control)) {}

void WatchedFolder::start(Job job, ImapSettings imap, WatchTimings timings,
                          UiTaskQueue::Poster poster, WatchReceiver* receiver,
                          std::shared_ptr<WatchControl> control) {
  ++running_threads;
  try {
    std::thread([folder = WatchedFolder(std::move(job), std::move(imap), timings, std::move(poster),
                                        receiver, std::move(control))]() mutable {
      try {
        folder.run();
      } catch (...) {  // nothing of a watch may end the program
      }
      --running_threads;
    }).detach();
  } catch (...) {
    --running_threads;
    throw;
  }
}

template <typename F>
void WatchedFolder::post(F&& call) {
  // The receiver lives as long as the queue; tasks posted after that are dropped.
  poster_.post(0, [receiver = receiver_, call = std::forward<F>(call)] { call(*receiver); });
}

bool WatchedFolder::ending() const { return control_->stopping() || !poster_.active(); }

void WatchedFolder::run() {
  int retry_s = timings_.first_retry_s;
  while (!ending()) {
    try {
      if (watch_once(retry_s) != End::Reconnect) return;
    } catch (const ImapLoginRefused& e) {
      post([id = job_.id, error = QString::fromUtf8(e.what())](WatchReceiver& r) {
        r.watch_refused(id, error);
      });
      return;
    } catch (const std::exception& e) {
      if (ending()) return;
      const int wait_s = retry_s;
      post([id = job_.id, error = QString::fromUtf8(e.what()), wait_s](WatchReceiver& r) {
        r.watch_lost(id, error, wait_s);
      });
      retry_s = std::min(retry_s * 2, timings_.max_retry_s);
      const QDeadlineTimer next(qint64(wait_s) * timings_.ms_per_retry_s);
      while (!next.hasExpired() && !ending() && !control_->take_reconnect())
        control_->wait(int(std::min<qint64>(timings_.slice_ms, next.remainingTime())));
    }
  }
}

WatchedFolder::End WatchedFolder::watch_once(int& retry_s) {
  ImapSession session(imap_);
  session.open(job_.account);
  QString folder = QStringLiteral("INBOX");
  if (job_.spam) {
    const std::optional<QString> found = MailboxReader::_find_spam_folder(session);
    if (!found) {
      session.logout();
      return End::NothingToWatch;
    }
    folder = *found;
  }
  examine(session, folder);
  retry_s = timings_.first_retry_s;  // in again: the next loss starts the series afresh
  post([id = job_.id](WatchReceiver& r) { r.watch_opened(id); });
  const bool idle = session.has_capability("IDLE");
  for (;;) {
    if (const std::optional<End> end = wait_for_growth(session, idle)) {
      if (*end == End::Stopped) {
        try {
          session.logout();
        } catch (const ImapError&) {  // leaving anyway
        }
      }
      return *end;
    }
    fetch_new(session);
  }
}

void WatchedFolder::examine(ImapSession& session, const QString& folder) {
  const ImapResult opened = session.run("EXAMINE " + ImapSession::astring(folder, "folder name"));
  if (!opened.ok())
    throw ImapError("EXAMINE " + folder.toStdString() + " failed: " + opened.text.toStdString());
  const std::optional<quint32> validity = code_number(opened, "UIDVALIDITY");
  quint64 next = 1;
  if (const std::optional<quint32> announced = code_number(opened, "UIDNEXT")) {
    next = *announced;
  } else if (session.folder_size().value_or(0) > 0) {
    // Without UIDNEXT the highest UID tells: "UID FETCH *" names the last message.
    const ImapResult last = session.run("UID FETCH * (UID)");
    for (const ImapResponse& r : last.untagged)
      for (const ImapResponse::FetchItem& item : r.fetch_items())
        if (item.name == "UID" && item.value)
          if (const auto uid = uid_number(*item.value)) next = std::max(next, quint64(*uid) + 1);
  }
  const bool same = uidvalidity_ && validity.value_or(0) == *uidvalidity_ && folder == folder_;
  folder_ = folder;
  uidvalidity_ = validity.value_or(0);
  // The same folder as before: what arrived while the connection was down comes now. Another
  // one (a new UIDVALIDITY) starts afresh, its old messages unannounced.
  if (same && next > uidnext_) {
    fetch_new(session);
  } else if (!same) {
    uidnext_ = next;
  }
}

std::optional<WatchedFolder::End> WatchedFolder::wait_for_growth(ImapSession& session, bool idle) {
  if (!idle) {
    for (;;) {
      const QDeadlineTimer next(timings_.poll_interval_ms);
      while (!next.hasExpired()) {
        if (ending()) return End::Stopped;
        if (control_->take_reconnect()) return End::Reconnect;
        control_->wait(int(std::min<qint64>(timings_.slice_ms, next.remainingTime())));
      }
      const ImapResult noop = session.run("NOOP");
      if (!noop.ok()) throw ImapError("NOOP failed: " + noop.text.toStdString());
      if (any_exists(noop.untagged)) return std::nullopt;
    }
  }
  for (;;) {
    bool grew = any_exists(session.idle_start());
    const QDeadlineTimer renew(timings_.idle_renew_ms);
    std::optional<End> end;
    while (!grew && !renew.hasExpired()) {
      if (ending()) {
        end = End::Stopped;
        break;
      }
      // The old connection may have died unnoticed (a sleep, a new network): no DONE on it.
      if (control_->take_reconnect()) return End::Reconnect;
      const std::optional<ImapResponse> response =
          session.idle_next(int(std::min<qint64>(timings_.slice_ms, renew.remainingTime())));
      grew = response && is_exists(*response);
    }
    const ImapResult done = session.idle_done();
    if (!done.ok()) throw ImapError("IDLE failed: " + done.text.toStdString());
    if (end) return end;
    if (grew || any_exists(done.untagged)) return std::nullopt;
  }
}

void WatchedFolder::fetch_new(ImapSession& session) {
  if (uidnext_ > std::numeric_limits<quint32>::max()) return;  // no UID can follow
  // "n:*" names the highest UID also when it is below n: only UIDs from n on are new.
  const ImapResult answer =
      session.run("UID FETCH " + QByteArray::number(uidnext_) + ":* (FLAGS BODY.PEEK[])");
  if (!answer.ok()) throw ImapError("UID FETCH failed: " + answer.text.toStdString());
  std::map<quint32, Fetched, std::greater<>> arrived;  // newest first
  for (const ImapResponse& r : answer.untagged) {
    if (!r.untagged() || r.second_word() != "FETCH") continue;
    Fetched message;
    message.number = uid_number(r.first_word()).value_or(0);
    std::optional<quint32> uid;
    bool has_body = false;
    for (const ImapResponse::FetchItem& item : r.fetch_items()) {
      if (item.name == "UID" && item.value) uid = uid_number(*item.value);
      if (item.name == "FLAGS" && item.value)
        message.seen = item.value->toUpper().contains("\\SEEN");
      if (item.name == "BODY[]" && item.value) {
        message.raw = *item.value;
        has_body = true;
      }
    }
    // A message without its body (a flag change of an older one) is not an arrival.
    if (!uid || *uid < uidnext_ || !has_body) continue;
    arrived.try_emplace(*uid, std::move(message));  // the first answer for a UID counts
  }
  if (arrived.empty()) return;
  uidnext_ = quint64(arrived.begin()->first) + 1;
  std::vector<EmailRecord> records;
  for (const auto& [uid, message] : arrived) {
    if (job_.unread_only && message.seen) continue;
    records.push_back(
        MailboxReader::record_of(message.raw, message.number, job_.account, folder_));
    records.back().is_unread = !message.seen;
  }
  if (records.empty()) return;
  post([id = job_.id, records = std::move(records)](WatchReceiver& r) {
    r.watch_arrivals(id, records);
  });
}
