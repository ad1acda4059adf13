// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "EmailRecord.h"
#include "ImapSession.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// One message to delete: its item id, and its record and account as the list held them when
// the command started (none when the list had none).
struct DeletionItem {
  QString iid;
  std::optional<EmailRecord> record;
  std::optional<Account> account;
};

// What a batch did: messages deleted, messages failed, and the error lines in order.
struct DeletionTally {
  int deleted = 0;
  int failed = 0;
  QStringList errors;
};

// Deletes messages on their IMAP servers, on a worker thread: in the folder a message was read
// from, the messages whose Message-ID field is exactly its Message-ID are flagged \Deleted and
// expunged (by UID where the server offers UIDPLUS; see FolderDeletion).
class MessageDeleter {
 public:
  // `pipelined`: each step sends the commands of all of a folder's messages together; false
  // waits for every reply (for comparison).
  explicit MessageDeleter(ImapSettings settings = {}, bool pipelined = true)
      : settings_(std::move(settings)), pipelined_(pipelined) {}

  // Mailboxes worked on at once in a batch, each in a session of its own.
  static constexpr int SESSIONS = 8;

  // Groups the items by mailbox (address, IMAP server and port; in order of first
  // occurrence), one session per group, with the group's first account; up to `SESSIONS`
  // groups at once, counted and named as if one after the other.
  // Never throws: every failure is counted and, where it says something, named in a line.
  DeletionTally delete_batch(const std::vector<DeletionItem>& items) const;

  enum class Outcome { Deleted, NotFound };
  // Deletes one message. Throws ImapError (also for a refused flag or expunge); the
  // connection is then dropped without LOGOUT.
  Outcome delete_one(const EmailRecord& record, const Account& account) const;

  // The first `n` characters (code points) of `text`.
  static QString cut(const QString& text, int n);

 private:
  // A mailbox's account and its items, in request order.
  using Group = std::pair<Account, std::vector<const DeletionItem*>>;
  // One group's session from login to logout, and its share of the tally; on a worker thread.
  DeletionTally delete_mailbox(const Group& group) const;
  void delete_group(ImapSession& session, const Account& account,
                    const std::vector<const DeletionItem*>& work, DeletionTally& tally) const;

  ImapSettings settings_;
  bool pipelined_ = true;
};
