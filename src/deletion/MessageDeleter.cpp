// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageDeleter.h"

#include "FolderDeletion.h"
#include "OrderedWork.h"

#include <QHash>

namespace {

// Commands outstanding at once in a pipelined step: enough to keep a slow line busy, few
// enough that neither side's buffers fill while the other waits.
constexpr int WINDOW = 64;

// The folders of `items` in order of first use, each with the indexes of its items.
std::vector<std::pair<QString, std::vector<std::size_t>>> by_folder(
    const std::vector<const EmailRecord*>& records) {
  std::vector<std::pair<QString, std::vector<std::size_t>>> folders;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const QString folder = records[i]->folder_or_inbox();
    auto it = std::find_if(folders.begin(), folders.end(),
                           [&](const auto& f) { return f.first == folder; });
    if (it == folders.end()) it = folders.insert(folders.end(), {folder, {}});
    it->second.push_back(i);
  }
  return folders;
}

// The identifier a check makes up for a message without Message-ID ("{address}-{number}"):
// no message carries it, and one whose field was made to read so is not the one chosen.
bool made_up(const QString& message_id, const Account& account) {
  if (!message_id.startsWith(account.email + QLatin1Char('-'))) return false;
  const QStringView number = QStringView(message_id).sliced(account.email.size() + 1);
  return !number.isEmpty() &&
         std::all_of(number.begin(), number.end(), [](QChar ch) { return ch.isDigit(); });
}

// The Message-ID searched for: none (blank) for a made-up one, which is then not found.
QString searched_id(const EmailRecord& record, const Account& account) {
  return made_up(record.message_id, account) ? QString() : record.message_id;
}

// One server account: the same address on another server is another mailbox.
bool same_mailbox(const Account& a, const Account& b) {
  return a.email == b.email && a.imap_server.compare(b.imap_server, Qt::CaseInsensitive) == 0 &&
         a.imap_port.trimmed() == b.imap_port.trimmed();
}

}  // namespace

QString MessageDeleter::cut(const QString& text, int n) {
  const QList<uint> points = text.toUcs4();
  if (points.size() <= n) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), n);
}

DeletionTally MessageDeleter::delete_batch(const std::vector<DeletionItem>& items) const {
  DeletionTally tally;
  // Groups by mailbox, in order of first occurrence, with the first item's account.
  std::vector<Group> groups;
  for (const DeletionItem& item : items) {
    // Missing or empty: counted, without a line.
    if (!item.record || !item.account || item.account->email.isEmpty()) {
      ++tally.failed;
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return same_mailbox(g.first, *item.account); });
    if (group == groups.end()) group = groups.insert(groups.end(), {*item.account, {}});
    group->second.push_back(&item);
  }

  // Groups of one address may be one mailbox under two server names ("localhost" and
  // "127.0.0.1"): they take turns, so the later one finds gone what the earlier one deleted,
  // as when every group waited for the one before. Other addresses are worked on at once.
  std::vector<std::vector<std::size_t>> turns;  // group indexes per address, in group order
  QHash<QString, std::size_t> turn_of;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const QString address = groups[g].first.email.toLower();
    auto it = turn_of.find(address);
    if (it == turn_of.end()) {
      it = turn_of.insert(address, turns.size());
      turns.emplace_back();
    }
    turns[*it].push_back(g);
  }
  std::vector<DeletionTally> tallies(groups.size());  // each written by one thread
  OrderedWork<bool>::run(
      turns.size(), SESSIONS,
      [&](std::size_t t) {
        for (const std::size_t g : turns[t]) tallies[g] = delete_mailbox(groups[g]);
        return true;
      },
      [](std::size_t, bool&&) {});
  // Added up in group order: the error lines come out as from one group after the other.
  for (const DeletionTally& group : tallies) {
    tally.deleted += group.deleted;
    tally.failed += group.failed;
    tally.errors += group.errors;
  }
  return tally;
}

DeletionTally MessageDeleter::delete_mailbox(const Group& group) const {
  const auto& [account, work] = group;
  DeletionTally tally;
  ImapSession session(settings_);
  try {
    session.open(account, /*logout_on_failure=*/true);
  } catch (const std::exception& e) {
    tally.failed += int(work.size());
    tally.errors << QStringLiteral("Connection to %1 failed: %2")
                        .arg(account.email, QString::fromUtf8(e.what()));
    return tally;
  }
  try {
    delete_group(session, account, work, tally);
  } catch (const std::exception& e) {  // counted in the end only: nothing of it was yet
    tally.failed += int(work.size());
    tally.errors << QStringLiteral("Connection to %1 failed: %2")
                        .arg(account.email, QString::fromUtf8(e.what()));
    return tally;
  }
  // The work is done and counted; a failing LOGOUT changes nothing of it.
  try {
    session.logout();
  } catch (const std::exception&) {
  }
  return tally;
}

void MessageDeleter::delete_group(ImapSession& session, const Account& account,
                                  const std::vector<const DeletionItem*>& work,
                                  DeletionTally& tally) const {
  using Kind = FolderDeletion::Outcome::Kind;
  // Outcomes per item, reported in request order once every folder is done.
  std::vector<FolderDeletion::Outcome> outcomes(work.size());
  std::vector<bool> has_id(work.size(), false);
  std::vector<const EmailRecord*> with_id;
  std::vector<std::size_t> index_of;  // of each record in `with_id`, its item
  for (std::size_t i = 0; i < work.size(); ++i)
    if (!work[i]->record->message_id.isEmpty()) {
      has_id[i] = true;
      with_id.push_back(&*work[i]->record);
      index_of.push_back(i);
    }

  std::optional<QString> broken;
  for (const auto& [folder, members] : by_folder(with_id)) {
    if (broken) {
      for (std::size_t m : members) outcomes[index_of[m]] = {Kind::Failed, *broken};
      continue;
    }
    std::vector<QString> ids;
    for (std::size_t m : members) ids.push_back(searched_id(*with_id[m], account));
    const FolderDeletion::Result result =
        FolderDeletion(session, pipelined_ ? WINDOW : 1).run(folder, ids);
    for (std::size_t k = 0; k < members.size(); ++k)
      outcomes[index_of[members[k]]] = result.outcomes[k];
    broken = result.broken;  // a failed expunge is ignored: the flags stay
  }

  for (std::size_t i = 0; i < work.size(); ++i) {
    const EmailRecord& record = *work[i]->record;
    const QString subject =
        cut(record.subject.isEmpty() ? QStringLiteral("?") : record.subject, 40);
    if (!has_id[i]) {
      ++tally.failed;
      tally.errors << QStringLiteral("No Message-ID for: ") + subject;
    } else if (outcomes[i].kind == Kind::Deleted) {
      ++tally.deleted;  // once, however many copies carried the Message-ID
    } else if (outcomes[i].kind == Kind::NotFound) {
      ++tally.failed;
      tally.errors << QStringLiteral("Not found on server: ") + subject;
    } else {
      ++tally.failed;
      tally.errors << subject + QStringLiteral(": ") + outcomes[i].error;
    }
  }
}

MessageDeleter::Outcome MessageDeleter::delete_one(const EmailRecord& record,
                                                   const Account& account) const {
  ImapSession session(settings_);
  session.open(account);
  const FolderDeletion::Result result =
      FolderDeletion(session, pipelined_ ? WINDOW : 1)
          .run(record.folder_or_inbox(), {searched_id(record, account)});
  const FolderDeletion::Outcome& outcome = result.outcomes.front();
  if (outcome.kind == FolderDeletion::Outcome::Kind::Failed)
    throw ImapError(outcome.error.toStdString());
  if (outcome.kind == FolderDeletion::Outcome::Kind::NotFound) {
    session.logout();
    return Outcome::NotFound;
  }
  if (!result.expunge_error.isEmpty()) throw ImapError(result.expunge_error.toStdString());
  session.logout();
  return Outcome::Deleted;
}
