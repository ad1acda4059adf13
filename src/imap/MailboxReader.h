// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "EmailRecord.h"
#include "ImapSession.h"

#include <QDateTime>
#include <optional>
#include <span>
#include <vector>

// Reads one account's messages over IMAP: the inbox and, when asked, the first spam or junk
// folder the server has, newest first, without marking anything read.
class MailboxReader {
 public:
  // Folder names probed for spam, in order.
  static const QStringList SPAM_CANDIDATES;
  // FETCH commands kept outstanding at once.
  static constexpr int DEFAULT_FETCH_WINDOW = 50;
  // Messages asked for in one go of pipelined FETCH commands.
  static constexpr std::size_t FETCH_BATCH = 500;

  explicit MailboxReader(ImapSettings settings = {}, int fetch_window = DEFAULT_FETCH_WINDOW)
      : settings_(std::move(settings)), fetch_window_(fetch_window) {}

  // The last `num` messages of each folder. Throws ImapError; a failure
  // gives no partial list.
  std::vector<EmailRecord> fetch_emails(const Account& acc, int num, bool unread_only = false,
                                        bool check_spam = false) const;
  // Every message since the calendar day of `since_dt`.
  std::vector<EmailRecord> fetch_emails_since(const Account& acc, const QDateTime& since_dt,
                                              bool unread_only = false,
                                              bool check_spam = false) const;

  static std::optional<QString> _find_spam_folder(ImapSession& session);
  // Fetches `numbers` in that order; `unread` is sorted ascending.
  std::vector<EmailRecord> _fetch_message_list(
      ImapSession& session, const MessageNumbers& numbers, const MessageNumbers& unread,
      const Account& acc, const QDateTime& unused,
      const QString& folder = QStringLiteral("INBOX")) const;

  // The record of one fetched message, number `number` (for a made-up identifier), not yet
  // marked unread.
  static EmailRecord record_of(const QByteArray& raw, quint32 number, const Account& acc,
                               const QString& folder);

  // "03-May-2024": the SINCE key's date, month names in English whatever the locale.
  static QByteArray imap_date(const QDate& date);

 private:
  struct Mode {
    bool since = false;
    int num = 0;
    QDate since_date;
  };
  std::vector<EmailRecord> read(const Account& acc, const Mode& mode, bool unread_only,
                                bool check_spam) const;
  // Reads one folder whose SELECT and search were answered, appending its records.
  void read_folder(ImapSession& session, const QString& folder, const ImapResult& selected,
                   const ImapResult& found, const Mode& mode, const Account& acc,
                   std::vector<EmailRecord>& records) const;
  // Fetches `numbers` in that order, appending their records; without `unread`, searches the
  // folder's unread messages in the same go as the first FETCHes.
  void fetch_list(ImapSession& session, const MessageNumbers& numbers,
                  std::optional<MessageNumbers> unread, const Account& acc, const QString& folder,
                  std::vector<EmailRecord>& records) const;
  // Fetches and decodes `numbers`, appending their records; sets `unread` when it has none.
  void fetch_batch(ImapSession& session, std::span<const quint32> numbers,
                   std::optional<MessageNumbers>& unread, const Account& acc, const QString& folder,
                   std::vector<EmailRecord>& records) const;

  ImapSettings settings_;
  int fetch_window_;
};
