#include "MessageDeleter.h"

namespace {

// A SELECT's answer: a refusal or a folder the server opens read-only fails.
void check_writable(const ImapResult& selected, const QString& folder) {
  if (!selected.ok())
    throw ImapError("SELECT " + folder.toStdString() + " failed: " +
                    (selected.text.isEmpty() ? selected.status : selected.text).toStdString());
  if (selected.code.toUpper() == "READ-ONLY")
    throw ImapError("the folder " + folder.toStdString() + " is read-only");
}

// SELECT, read-write.
void select_for_writing(ImapSession& session, const QString& folder) {
  check_writable(session.run("SELECT " + ImapSession::astring(folder, "folder name")), folder);
}

// SEARCH HEADER Message-ID with the value as a quoted string, or as a literal when it holds a
// line break or a character beyond ASCII; never raw on the command line.
ImapResult search_message_id(ImapSession& session, const QString& message_id) {
  if (ImapSession::quotable(message_id))
    return session.run("SEARCH HEADER Message-ID " + ImapSession::quoted(message_id, "Message-ID"));
  return session.run_with_literal("SEARCH HEADER Message-ID", message_id.toUtf8());
}

// The numbers a SEARCH found; none for an OK without numbers and for a NO. Throws for a BAD
// and for numbers that cannot be in the folder.
MessageNumbers found(const ImapSession& session, const ImapResult& search) {
  if (search.status == "NO") return {};
  if (!search.ok())
    throw ImapError("SEARCH failed: " +
                    (search.text.isEmpty() ? search.status : search.text).toStdString());
  return session.numbers_in_folder(search);
}

void flag_deleted(ImapSession& session, const MessageNumbers& numbers) {
  // The replies say nothing the deletion needs; a broken connection still throws.
  for (quint32 n : numbers) session.run("STORE " + QByteArray::number(n) + " +FLAGS (\\Deleted)");
}

}  // namespace

QString MessageDeleter::cut(const QString& text, int n) {
  const QList<uint> points = text.toUcs4();
  if (points.size() <= n) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), n);
}

DeletionTally MessageDeleter::delete_batch(const std::vector<DeletionItem>& items) const {
  DeletionTally tally;
  // Groups by address, in order of first occurrence, with the first item's account.
  std::vector<std::pair<Account, std::vector<const DeletionItem*>>> groups;
  for (const DeletionItem& item : items) {
    // Missing or empty: counted, without a line.
    if (!item.record || !item.account || item.account->email.isEmpty()) {
      ++tally.failed;
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first.email == item.account->email; });
    if (group == groups.end()) group = groups.insert(groups.end(), {*item.account, {}});
    group->second.push_back(&item);
  }

  for (const auto& [account, work] : groups) {
    ImapSession session(settings_);
    try {
      session.open(account);
    } catch (const std::exception& e) {
      tally.failed += int(work.size());
      tally.errors << QStringLiteral("Connection to %1 failed: %2")
                          .arg(account.email, QString::fromUtf8(e.what()));
      continue;
    }
    delete_group(session, work, tally);
    // The work is done and counted; a failing LOGOUT changes nothing of it.
    try {
      session.logout();
    } catch (const std::exception&) {
    }
  }
  return tally;
}

void MessageDeleter::delete_group(ImapSession& session,
                                  const std::vector<const DeletionItem*>& work,
                                  DeletionTally& tally) const {
  const auto subject_of = [](const EmailRecord& r) {
    return cut(r.subject.isEmpty() ? QStringLiteral("?") : r.subject, 40);
  };
  const auto fail = [&](const EmailRecord& r, const QString& why) {
    ++tally.failed;
    tally.errors << subject_of(r) + QStringLiteral(": ") + why;
  };
  // The STOREs of the item before, not yet answered: they go out with the next item's SELECT
  // and SEARCH, and it counts as deleted once they are through.
  std::vector<QByteArray> stores;
  const EmailRecord* stored = nullptr;
  // Sends `commands` after the waiting STOREs; gives their results, the STOREs' left out.
  const auto with_stores = [&](std::vector<QByteArray> commands) {
    const std::size_t waiting = stores.size();
    stores.insert(stores.end(), std::make_move_iterator(commands.begin()),
                  std::make_move_iterator(commands.end()));
    std::vector<QByteArray> batch = std::move(stores);
    stores.clear();
    const EmailRecord* before = std::exchange(stored, nullptr);
    std::vector<ImapResult> results;
    std::size_t answered = 0;
    try {
      results = session.run_pipelined(batch, pipelined_ ? int(batch.size()) : 1, &answered);
    } catch (const std::exception& e) {
      // STOREs all answered before the failure: that item went through, the next one failed.
      if (before && answered >= waiting)
        ++tally.deleted;
      else if (before)
        fail(*before, QString::fromUtf8(e.what()));
      throw;
    }
    if (before) ++tally.deleted;  // once, however many copies carried the Message-ID
    results.erase(results.begin(), results.begin() + std::ptrdiff_t(waiting));
    return results;
  };

  QStringList folders_used;  // in order of first use
  for (const DeletionItem* item : work) {
    const EmailRecord& record = *item->record;
    if (record.message_id.isEmpty()) {
      try {
        with_stores({});  // the lines keep the items' order
      } catch (const std::exception&) {
      }
      ++tally.failed;
      tally.errors << QStringLiteral("No Message-ID for: ") + subject_of(record);
      continue;
    }
    const QString folder = record.folder_or_inbox();
    if (!folders_used.contains(folder)) folders_used << folder;  // every item selects anew
    try {
      const QByteArray select = "SELECT " + ImapSession::astring(folder, "folder name");
      ImapResult searched;
      if (ImapSession::quotable(record.message_id) && pipelined_) {
        // A SEARCH after a refused SELECT runs in no folder, after a read-only one it finds
        // numbers that are never used: the SELECT's answer is checked first.
        auto results =
            with_stores({select, "SEARCH HEADER Message-ID " +
                                     ImapSession::quoted(record.message_id, "Message-ID")});
        check_writable(results[0], folder);
        searched = std::move(results[1]);
      } else {
        check_writable(with_stores({select})[0], folder);
        searched = search_message_id(session, record.message_id);
      }
      const MessageNumbers numbers = found(session, searched);
      if (numbers.empty()) {
        ++tally.failed;
        tally.errors << QStringLiteral("Not found on server: ") + subject_of(record);
        continue;
      }
      for (quint32 n : numbers)
        stores.push_back("STORE " + QByteArray::number(n) + " +FLAGS (\\Deleted)");
      stored = &record;
    } catch (const std::exception& e) {
      fail(record, QString::fromUtf8(e.what()));
      continue;
    }
    if (!pipelined_) {
      try {
        with_stores({});  // counts the item, or fails it with its line
      } catch (const std::exception&) {
      }
    }
  }
  try {
    with_stores({});
  } catch (const std::exception&) {
  }
  // Nothing was expunged until now, so the numbers above stayed valid.
  for (const QString& folder : folders_used) {
    try {
      if (session.run("SELECT " + ImapSession::astring(folder, "folder name")).ok())
        session.run("EXPUNGE");
    } catch (const std::exception&) {
    }
  }
}

MessageDeleter::Outcome MessageDeleter::delete_one(const EmailRecord& record,
                                                   const Account& account) const {
  ImapSession session(settings_);
  session.open(account);
  select_for_writing(session, record.folder_or_inbox());
  const MessageNumbers numbers = found(session, search_message_id(session, record.message_id));
  if (numbers.empty()) {
    session.logout();
    return Outcome::NotFound;
  }
  flag_deleted(session, numbers);
  const ImapResult expunged = session.run("EXPUNGE");
  if (!expunged.ok())
    throw ImapError("EXPUNGE failed: " +
                    (expunged.text.isEmpty() ? expunged.status : expunged.text).toStdString());
  session.logout();
  return Outcome::Deleted;
}
