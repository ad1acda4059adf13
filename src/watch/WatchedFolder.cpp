// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchedFolder.h"

#include "MailboxReader.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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

// One message of a FETCH answer, as far as the watch reads it.
struct Fetched {
  quint32 number = 0;  // its sequence number, for a made-up identifier as a check makes it
  std::optional<quint32> uid;
  bool seen = false;
  std::optional<QByteArray> raw;  // BODY[], when it was asked for and came
};

// The message of an untagged "* n FETCH (...)"; none for any other response.
std::optional<Fetched> fetched_of(const ImapResponse& r) {
  if (!r.untagged() || r.second_word() != "FETCH") return std::nullopt;
  Fetched message;
  message.number = uid_number(r.first_word()).value_or(0);
  for (const ImapResponse::FetchItem& item : r.fetch_items()) {
    if (!item.value) continue;
    if (item.name == "UID") message.uid = uid_number(*item.value);
    if (item.name == "FLAGS") message.seen = item.value->toUpper().contains("\\SEEN");
    if (item.name == "BODY[]") message.raw = *item.value;
  }
  return message;
}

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
      control_(std::move(control)) {
  imap_.keep_alive_s = timings_.keep_alive_s;
}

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
    in_since_.invalidate();
    try {
      const End end = watch_once();
      if (end == End::NothingToWatch) post([id = job_.id](WatchReceiver& r) { r.watch_ended(id); });
      if (end != End::Reconnect) return;
      retry_s = timings_.first_retry_s;
      continue;
    } catch (const ImapLoginRefused& e) {
      const QString error = QString::fromUtf8(e.what());
      if (!try_again_later(error)) {
        post([id = job_.id, error](WatchReceiver& r) { r.watch_refused(id, error); });
        return;
      }
      lost(error, retry_s);
    } catch (const std::exception& e) {
      if (ending()) return;
      lost(QString::fromUtf8(e.what()), retry_s);
    }
  }
}

bool WatchedFolder::try_again_later(const QString& refusal) {
  // RFC 5530: the server cannot take the login now (its authentication service restarting,
  // too many connections); the password may well be right.
  for (const char* code : {"[UNAVAILABLE", "[INUSE", "[LIMIT", "[SERVERBUG"})
    if (refusal.startsWith(QLatin1String(code), Qt::CaseInsensitive)) return true;
  return false;
}

void WatchedFolder::lost(const QString& error, int& retry_s) {
  // A session that had been working a while starts the series afresh; one that failed soon
  // after opening goes on with it, so a server dropping every session is not hammered.
  if (in_since_.isValid() && in_since_.elapsed() >= timings_.steady_ms)
    retry_s = timings_.first_retry_s;
  const int wait_s = retry_s;
  post([id = job_.id, error, wait_s](WatchReceiver& r) { r.watch_lost(id, error, wait_s); });
  retry_s = std::min(retry_s * 2, timings_.max_retry_s);
  const QDeadlineTimer next(qint64(wait_s) * timings_.ms_per_retry_s);
  while (!next.hasExpired() && !ending()) {
    if (control_->take_reconnect()) {
      retry_s = timings_.first_retry_s;  // a new network: a new series
      return;
    }
    control_->wait(int(std::min<qint64>(timings_.slice_ms, next.remainingTime())));
  }
}

WatchedFolder::End WatchedFolder::watch_once() {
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
  // Asked before EXAMINE, so no news of the folder comes with the answer unread.
  bool idle = session.has_capability("IDLE");
  examine(session, folder);
  in_since_.start();
  post([id = job_.id](WatchReceiver& r) { r.watch_opened(id); });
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
    // News of the folder that came with the fetch's answers means more to fetch.
    while (fetch_new(session)) {
    }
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
      if (const std::optional<Fetched> message = fetched_of(r); message && message->uid)
        next = std::max(next, quint64(*message->uid) + 1);
  }
  const bool same = uidvalidity_ && validity.value_or(0) == *uidvalidity_ && folder == folder_;
  folder_ = folder;
  uidvalidity_ = validity.value_or(0);
  // The same folder as before: what arrived while the connection was down comes now. Another
  // one (a new UIDVALIDITY) starts afresh, its old messages unannounced.
  if (same && next > uidnext_) {
    while (fetch_new(session)) {
    }
  } else if (!same) {
    uidnext_ = next;
  }
}

std::optional<WatchedFolder::End> WatchedFolder::wait_for_growth(ImapSession& session, bool& idle) {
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
    const std::optional<std::vector<ImapResponse>> before = session.idle_start();
    if (!before) {  // announced, and refused: this session polls
      idle = false;
      return wait_for_growth(session, idle);
    }
    bool grew = any_exists(*before);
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

bool WatchedFolder::fetch_new(ImapSession& session) {
  if (uidnext_ > std::numeric_limits<quint32>::max()) return false;  // no UID can follow
  // First the new UIDs and their flags, then the bodies in batches: after a long time offline
  // the messages that arrived meanwhile come a bounded number at a time. "n:*" names the
  // highest UID also when it is below n: only UIDs from n on are new.
  const ImapResult listed =
      session.run("UID FETCH " + QByteArray::number(uidnext_) + ":* (UID FLAGS)");
  if (!listed.ok()) throw ImapError("UID FETCH failed: " + listed.text.toStdString());
  bool grew = any_exists(listed.untagged);
  std::map<quint32, bool> fresh;  // UID, and whether another client has read it
  for (const ImapResponse& r : listed.untagged)
    if (const std::optional<Fetched> message = fetched_of(r);
        message && message->uid && *message->uid >= uidnext_)
      fresh.try_emplace(*message->uid, message->seen);
  std::vector<quint32> wanted;  // ascending
  for (const auto& [uid, seen] : fresh)
    if (!(job_.unread_only && seen)) wanted.push_back(uid);
  for (std::size_t first = 0; first < wanted.size(); first += FETCH_BATCH) {
    const std::span<const quint32> batch =
        std::span(wanted).subspan(first, std::min(FETCH_BATCH, wanted.size() - first));
    grew = fetch_bodies(session, batch) || grew;
    uidnext_ = quint64(batch.back()) + 1;
  }
  if (!fresh.empty()) uidnext_ = quint64(fresh.rbegin()->first) + 1;
  return grew;
}

bool WatchedFolder::fetch_bodies(ImapSession& session, std::span<const quint32> uids) {
  QByteArray set;
  for (const quint32 uid : uids) set += (set.isEmpty() ? "" : ",") + QByteArray::number(uid);
  const ImapResult answer = session.run("UID FETCH " + set + " (FLAGS BODY.PEEK[])");
  if (!answer.ok()) throw ImapError("UID FETCH failed: " + answer.text.toStdString());
  std::map<quint32, Fetched, std::greater<>> arrived;  // newest first
  for (const ImapResponse& r : answer.untagged) {
    std::optional<Fetched> message = fetched_of(r);
    // Only the UIDs asked for, each once; one gone meanwhile has no body.
    if (!message || !message->uid || !message->raw ||
        !std::binary_search(uids.begin(), uids.end(), *message->uid))
      continue;
    arrived.try_emplace(*message->uid, std::move(*message));
  }
  std::vector<EmailRecord> records;
  for (const auto& [uid, message] : arrived) {
    if (job_.unread_only && message.seen) continue;
    records.push_back(
        MailboxReader::record_of(*message.raw, message.number, job_.account, folder_));
    records.back().is_unread = !message.seen;
  }
  if (!records.empty())
    post([id = job_.id, records = std::move(records)](WatchReceiver& r) {
      r.watch_arrivals(id, records);
    });
  return any_exists(answer.untagged);
}
