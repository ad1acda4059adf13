#include "MessageDeleter.h"

#include <QSet>

namespace {

// SELECT, read-write; a refusal or a folder the server opens read-only fails.
void select_for_writing(ImapSession& session, const QString& folder) {
  const ImapResult selected = session.run("SELECT " + ImapSession::astring(folder, "folder name"));
  if (!selected.ok())
    throw ImapError("SELECT " + folder.toStdString() + " failed: " +
                    (selected.text.isEmpty() ? selected.status : selected.text).toStdString());
  if (selected.code.toUpper() == "READ-ONLY")
    throw ImapError("the folder " + folder.toStdString() + " is read-only");
}

bool quotable(const QString& value) {
  for (QChar ch : value)
    if (ch.unicode() > 0x7F || ch.unicode() == 0 || ch == QLatin1Char('\r') ||
        ch == QLatin1Char('\n'))
      return false;
  return true;
}

// SEARCH HEADER Message-ID with the value as a quoted string, or as a literal when it holds a
// line break or a character beyond ASCII; never raw on the command line.
ImapResult search_message_id(ImapSession& session, const QString& message_id) {
  if (quotable(message_id))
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
    if (!item.record || !item.account) {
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
    QSet<QString> folders_used;
    for (const DeletionItem* item : work) {
      const EmailRecord& record = *item->record;
      const QString subject =
          cut(record.subject.isEmpty() ? QStringLiteral("?") : record.subject, 40);
      if (record.message_id.isEmpty()) {
        ++tally.failed;
        tally.errors << QStringLiteral("No Message-ID for: ") + subject;
        continue;
      }
      try {
        // Every item selects its folder anew.
        folders_used.insert(record.folder_or_inbox());
        select_for_writing(session, record.folder_or_inbox());
        const MessageNumbers numbers =
            found(session, search_message_id(session, record.message_id));
        if (numbers.empty()) {
          ++tally.failed;
          tally.errors << QStringLiteral("Not found on server: ") + subject;
          continue;
        }
        flag_deleted(session, numbers);
        ++tally.deleted;  // once, however many copies carried the Message-ID
      } catch (const std::exception& e) {
        ++tally.failed;
        tally.errors << subject + QStringLiteral(": ") + QString::fromUtf8(e.what());
      }
    }
    // Nothing was expunged until now, so the numbers above stayed valid.
    for (const QString& folder : folders_used) {
      try {
        if (session.run("SELECT " + ImapSession::astring(folder, "folder name")).ok())
          session.run("EXPUNGE");
      } catch (const std::exception&) {
      }
    }
    // The work is done and counted; a failing LOGOUT changes nothing of it.
    try {
      session.logout();
    } catch (const std::exception&) {
    }
  }
  return tally;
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
