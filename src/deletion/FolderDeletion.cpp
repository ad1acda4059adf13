// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderDeletion.h"

#include "MimePart.h"

#include <QHash>
#include <algorithm>

namespace {

// Commands stay short whatever the folder: a hostile Message-ID may match every message.
constexpr std::size_t UIDS_PER_COMMAND = 500;

// Falls back to the status word when the server sent no text, so a bare refusal of a STORE reads
// "STORE failed: NO".
QString failure(const char* command, const ImapResult& answer) {
  return QString::fromLatin1(command) + QStringLiteral(" failed: ") +
         QString::fromUtf8(answer.text.isEmpty() ? answer.status : answer.text);
}

// A refused SELECT, or a folder the server opens read-only.
std::optional<QString> not_writable(const ImapResult& selected, const QString& folder) {
  if (!selected.ok())
    return QStringLiteral("SELECT %1 failed: %2")
        .arg(folder, QString::fromUtf8(selected.text.isEmpty() ? selected.status : selected.text));
  // A SELECT can succeed and still open the folder read-only, where no flag could be stored, so
  // this is checked after ok().
  if (selected.code.toUpper() == "READ-ONLY")
    return QStringLiteral("the folder %1 is read-only").arg(folder);
  return std::nullopt;
}

const QByteArray SEARCH = "UID SEARCH HEADER Message-ID";

}  // namespace

// Takes out the line ends but keeps blanks inside the text; "\r\n <a@b> " becomes "<a@b>". Upper
// and lower case stay distinct.
QString FolderDeletion::comparable(QString message_id) {
  message_id.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  return message_id.trimmed();
}

std::optional<QString> FolderDeletion::message_id_field(const QByteArray& header_block) {
  const std::optional<QByteArray> field = MimePart::parse(header_block).header("message-id");
  // Bytes that are not UTF-8 read as U+FFFD: two different fields could compare equal.
  if (!field || !QByteArrayView(*field).isValidUtf8()) return std::nullopt;
  return comparable(QString::fromUtf8(*field));
}

// With UIDs 3, 4, 5, 9 and `per_set` 2 this gives "3:4" and "5,9": a range is not carried across
// sets. `per_set` must be above 0, or the outer loop would not advance.
std::vector<QByteArray> FolderDeletion::uid_sets(const MessageNumbers& uids, std::size_t per_set) {
  std::vector<QByteArray> sets;
  for (std::size_t first = 0; first < uids.size(); first += per_set) {
    const std::size_t end = std::min(uids.size(), first + per_set);
    QByteArray set;
    for (std::size_t i = first; i < end;) {
      std::size_t last = i;
      while (last + 1 < end && uids[last + 1] == uids[last] + 1) ++last;
      if (!set.isEmpty()) set += ',';
      set += QByteArray::number(uids[i]);
      if (last > i) set += ':' + QByteArray::number(uids[last]);
      i = last + 1;
    }
    sets.push_back(set);
  }
  return sets;
}

// The first decision stands. That lets fail_open() and the closing loop of flag() sweep over all
// messages without overwriting what an earlier step found.
void FolderDeletion::decide(std::size_t i, Outcome::Kind kind, const QString& error) {
  if (decided_[i]) return;
  decided_[i] = true;
  result_.outcomes[i] = {kind, error};
}

FolderDeletion::Result FolderDeletion::run(const QString& folder,
                                           const std::vector<QString>& message_ids) {
  const std::size_t n = message_ids.size();
  result_ = Result{};
  result_.outcomes.resize(n);
  decided_.assign(n, false);
  uids_.assign(n, {});
  hits_.clear();
  QByteArray select;
  try {
    // A name that cannot be encoded throws here, before any traffic, so `broken` stays unset and
    // the caller can go on with its next folder.
    select = "SELECT " + ImapSession::astring(folder, "folder name");
  } catch (const ImapError& e) {  // nothing was sent
    fail_open(QString::fromUtf8(e.what()));
    return result_;
  }
  try {
    if (const auto why = not_writable(session_.run(select), folder)) {
      fail_open(*why);
      return result_;
    }
  } catch (const std::exception& e) {
    // Unlike a refused SELECT, an exception here marks the session itself as broken, which tells
    // the caller not to try further folders on it.
    result_.broken = QString::fromUtf8(e.what());
    fail_open(*result_.broken);
    return result_;
  }
  // Searched for and compared unfolded and trimmed: a folded field is found too.
  std::vector<QString> wanted;
  for (const QString& id : message_ids) wanted.push_back(comparable(id));
  // The order is fixed: each step works on what the one before left. None needs an early return,
  // because decided messages are skipped and a step without open messages sends nothing.
  search(wanted);
  keep_exact(wanted);
  flag();
  expunge();
  return result_;
}

std::size_t FolderDeletion::run_step(const std::vector<QByteArray>& commands,
                                     const std::function<void(std::size_t, ImapResult&&)>& take) {
  if (commands.empty() || result_.broken) return 0;
  std::size_t answered = 0;
  try {
    session_.run_pipelined_each(commands, window_, [&](std::size_t k, ImapResult&& answer) {
      // Set before `take` runs, so the count includes the answer being handled. Callers treat the
      // commands from this index on as unanswered, which relies on answers arriving in command
      // order.
      answered = k + 1;
      take(k, std::move(answer));
    });
  } catch (const std::exception& e) {
    result_.broken = QString::fromUtf8(e.what());
  }
  return answered;
}

void FolderDeletion::fail_open(const QString& why) {
  for (std::size_t i = 0; i < decided_.size(); ++i) decide(i, Outcome::Kind::Failed, why);
}

void FolderDeletion::search(const std::vector<QString>& message_ids) {
  std::optional<QString> unreadable;
  // Hits are taken from every answer, whatever its status: a server may have put the lines
  // of several searches before the first one's end (RFC 3501 §5.5).
  const auto take = [&](std::size_t i, const ImapResult& answer) {
    // Caught here and only remembered: let out of a pipelined answer, the exception would reach
    // run_step() and be taken for a broken session.
    try {
      const MessageNumbers found = answer.search_numbers();
      hits_.insert(hits_.end(), found.begin(), found.end());
    } catch (const ImapError& e) {
      if (!unreadable) unreadable = QString::fromUtf8(e.what());
    }
    // An OK leaves the message open even without hits, since its hits may stand in another answer;
    // keep_exact() settles it later.
    if (answer.status == "NO") return decide(i, Outcome::Kind::NotFound);
    if (!answer.ok()) return decide(i, Outcome::Kind::Failed, failure("SEARCH", answer));
  };
  // Blank and unquotable ids get no pipelined command, so command and message indexes differ. For
  // "", "<a@b>", "<c@d>" the owners are 1 and 2, and answer 0 belongs to message 1.
  std::vector<std::size_t> owners;
  std::vector<QByteArray> commands;
  for (std::size_t i = 0; i < message_ids.size(); ++i) {
    // A blank Message-ID would match every blank field.
    if (message_ids[i].isEmpty()) {
      decide(i, Outcome::Kind::NotFound);
    } else if (ImapSession::quotable(message_ids[i])) {
      owners.push_back(i);
      commands.push_back(SEARCH + ' ' + ImapSession::quoted(message_ids[i], "Message-ID"));
    }
  }
  const std::size_t answered =
      run_step(commands, [&](std::size_t k, ImapResult&& answer) { take(owners[k], answer); });
  // If the session broke after 1 of 3 answers, the owners of the other two commands fail here with
  // its error.
  for (std::size_t k = answered; k < owners.size(); ++k)
    decide(owners[k], Outcome::Kind::Failed, result_.broken.value_or(QString()));
  // A character beyond ASCII goes as a literal, never raw on the line.
  for (std::size_t i = 0; i < message_ids.size(); ++i) {
    // Quotable ids had their turn in the pipelined pass. Those left go one at a time, each waiting
    // for its answer.
    if (!open(i) || ImapSession::quotable(message_ids[i])) continue;
    if (result_.broken) {
      decide(i, Outcome::Kind::Failed, *result_.broken);
      continue;
    }
    try {
      take(i, session_.run_with_literal(SEARCH, message_ids[i].toUtf8()));
    } catch (const std::exception& e) {
      result_.broken = QString::fromUtf8(e.what());
      decide(i, Outcome::Kind::Failed, *result_.broken);
    }
  }
  // A line that is not a list of UIDs cannot be told apart from the others' hits.
  if (unreadable) return fail_open(*unreadable);
  // The hits of all searches become one list here. keep_exact() needs it ascending, for its binary
  // search and for the ranges of uid_sets().
  try {
    hits_ = session_.uids_in_folder(std::move(hits_));
  } catch (const ImapError& e) {
    fail_open(QString::fromUtf8(e.what()));
  }
}

void FolderDeletion::keep_exact(const std::vector<QString>& message_ids) {
  // Each wanted Message-ID with the messages that want it; none is blank (see search()).
  QHash<QString, std::vector<std::size_t>> wanted;
  // The same Message-ID asked for twice, say as messages 0 and 2, shares one entry holding both
  // indexes, and both receive its UIDs.
  for (std::size_t i = 0; i < message_ids.size(); ++i)
    if (open(i)) wanted[message_ids[i]].push_back(i);
  std::vector<QByteArray> commands;
  // With no message left open, the hits are not fetched at all. PEEK reads the field without
  // setting \Seen on the message.
  if (!wanted.isEmpty())
    for (const QByteArray& set : uid_sets(hits_, UIDS_PER_COMMAND))
      commands.push_back("UID FETCH " + set + " (BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
  std::optional<QString> refused;
  const std::size_t answered = run_step(commands, [&](std::size_t, ImapResult&& answer) {
    if (!answer.ok() && !refused) refused = failure("FETCH", answer);
    for (const ImapResponse& response : answer.untagged) {
      // The items of a FETCH response may come in either order, so UID and header are both
      // collected before they are used.
      std::optional<quint32> uid;
      std::optional<QByteArray> header;
      for (const ImapResponse::FetchItem& item : response.fetch_items()) {
        if (item.name == "UID" && item.value) {
          bool ok = false;
          const uint value = item.value->toUInt(&ok);
          if (ok) uid = quint32(value);
        } else if (item.name.startsWith("BODY[HEADER.FIELDS")) {
          header = item.value.value_or(QByteArray());
        }
      }
      // Only hits count: another client's changes may bring FETCH responses of their own.
      if (!uid || !header || !std::binary_search(hits_.begin(), hits_.end(), *uid)) continue;
      const std::optional<QString> field = message_id_field(*header);
      if (!field) continue;
      const auto it = wanted.constFind(*field);
      if (it == wanted.constEnd()) continue;
      for (std::size_t i : *it) uids_[i].push_back(*uid);
    }
  });
  if (answered < commands.size()) return fail_open(result_.broken.value_or(QString()));
  // One refused or unanswered FETCH fails every open message: the unread hits could belong to any
  // of them, so "not found" could not be told from "not read".
  if (refused) return fail_open(*refused);
  for (std::size_t i = 0; i < uids_.size(); ++i) {
    // Responses may arrive out of order or repeat a UID, while uid_sets() needs ascending numbers
    // to form ranges.
    std::sort(uids_[i].begin(), uids_[i].end());
    uids_[i].erase(std::unique(uids_[i].begin(), uids_[i].end()), uids_[i].end());
    // Also reached when the search had hits whose fields merely contain the wanted id, as "<xa@b>"
    // does for "a@b".
    if (uids_[i].empty()) decide(i, Outcome::Kind::NotFound);
  }
}

void FolderDeletion::flag() {
  std::vector<std::size_t> owners;
  std::vector<QByteArray> commands;
  // A message with 1200 matching copies takes three commands (500, 500, 200), all with the same
  // owner. One refusal fails that message, even if its other copies were flagged.
  for (std::size_t i = 0; i < uids_.size(); ++i)
    if (open(i))
      for (const QByteArray& set : uid_sets(uids_[i], UIDS_PER_COMMAND)) {
        owners.push_back(i);
        commands.push_back("UID STORE " + set + " +FLAGS.SILENT (\\Deleted)");
      }
  const std::size_t answered = run_step(commands, [&](std::size_t k, ImapResult&& answer) {
    if (!answer.ok()) decide(owners[k], Outcome::Kind::Failed, failure("STORE", answer));
  });
  for (std::size_t k = answered; k < owners.size(); ++k)
    decide(owners[k], Outcome::Kind::Failed, result_.broken.value_or(QString()));
  // Whatever is still open had all its STORE commands accepted. It counts as deleted from here on,
  // before the expunge.
  for (std::size_t i = 0; i < uids_.size(); ++i) decide(i, Outcome::Kind::Deleted);
}

void FolderDeletion::expunge() {
  MessageNumbers flagged;
  // Copies of a failed message are left out, including those already flagged, so UID EXPUNGE does
  // not name them on its behalf.
  for (std::size_t i = 0; i < uids_.size(); ++i)
    if (result_.outcomes[i].kind == Outcome::Kind::Deleted)
      flagged.insert(flagged.end(), uids_[i].begin(), uids_[i].end());
  if (flagged.empty()) return;
  // Messages that asked for the same Message-ID hold the same UIDs, which must be named only once.
  std::sort(flagged.begin(), flagged.end());
  flagged.erase(std::unique(flagged.begin(), flagged.end()), flagged.end());
  // Without UIDPLUS, EXPUNGE also removes what another client flagged and left.
  std::vector<QByteArray> commands = {"EXPUNGE"};
  // On a broken session the plain EXPUNGE stays in the list but is not sent: run_step() answers 0
  // of 1, and the last line then reports why.
  if (!result_.broken) {
    try {
      if (session_.has_capability("UIDPLUS")) {
        commands.clear();
        for (const QByteArray& set : uid_sets(flagged, UIDS_PER_COMMAND))
          commands.push_back("UID EXPUNGE " + set);
      }
    } catch (const std::exception& e) {
      result_.broken = QString::fromUtf8(e.what());
    }
  }
  const std::size_t answered = run_step(commands, [&](std::size_t, ImapResult&& answer) {
    if (!answer.ok() && result_.expunge_error.isEmpty())
      result_.expunge_error = failure("EXPUNGE", answer);
  });
  // A lost session replaces the text of an earlier refusal. The outcomes stay Deleted; the caller
  // decides what a failed expunge means.
  if (answered < commands.size()) result_.expunge_error = *result_.broken;
}
