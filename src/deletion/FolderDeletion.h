// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ImapSession.h"

#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Deletes messages in one folder of an open IMAP session, by UID: selects the folder, finds
// each wanted Message-ID with UID SEARCH (which matches every field that merely contains it),
// reads the Message-ID field of every hit, flags exactly the messages whose field is a
// wanted one, and expunges just those where the server offers UID EXPUNGE. Each step sends
// the commands of all messages together, pipelined. A server may answer pipelined searches
// in any order (RFC 3501 §5.5), so their hits are taken together and each message is told
// by its own field, never by which search found it.
class FolderDeletion {
 public:
  struct Outcome {
    enum class Kind { Deleted, NotFound, Failed };
    Kind kind = Kind::Failed;
    QString error;  // for Failed: what went wrong
  };
  struct Result {
    std::vector<Outcome> outcomes;  // one per Message-ID asked for, in order
    QString expunge_error;          // the expunge failed: the flags stay
    // The session failed for good (connection lost, server silent): what it said.
    std::optional<QString> broken;
  };

  // `window`: how many commands may be outstanding at once (1 waits for every reply).
  FolderDeletion(ImapSession& session, int window) : session_(session), window_(window) {}

  // Never throws: every failure is an outcome. `message_ids` are not empty.
  Result run(const QString& folder, const std::vector<QString>& message_ids);

  // A Message-ID as compared: line breaks of folding and surrounding blanks do not count.
  static QString comparable(QString message_id);
  // The Message-ID field of a header block, read as a check reads it, as compared; none
  // without the field.
  static std::optional<QString> message_id_field(const QByteArray& header_block);
  // UIDs (ascending) as IMAP sequence sets of at most `per_set` UIDs each: "3:5,9".
  static std::vector<QByteArray> uid_sets(const MessageNumbers& uids, std::size_t per_set);

 private:
  // Sends the commands pipelined and hands each answer to `take` with the command's index.
  // Gives how many were answered: fewer than all once the session has failed (`broken`).
  std::size_t run_step(const std::vector<QByteArray>& commands,
                       const std::function<void(std::size_t, ImapResult&&)>& take);
  void search(const std::vector<QString>& message_ids);
  void keep_exact(const std::vector<QString>& message_ids);
  void fail_open(const QString& why);
  void flag();
  void expunge();
  bool open(std::size_t i) const { return !decided_[i]; }
  void decide(std::size_t i, Outcome::Kind kind, const QString& error = {});

  ImapSession& session_;
  int window_;
  Result result_;
  std::vector<bool> decided_;
  MessageNumbers hits_;               // of every search, ascending
  std::vector<MessageNumbers> uids_;  // per message: its exact matches
};
