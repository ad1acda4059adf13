// SPDX-License-Identifier: GPL-3.0-or-later
#include "MailboxReader.h"

#include "MessageDecoding.h"

#include <QHash>
#include <algorithm>

const QStringList MailboxReader::SPAM_CANDIDATES = {
    "[Gmail]/Spam", "Junk",       "Spam",       "Bulk Mail",  "Junk E-mail",
    "Junk Email",   "INBOX.Spam", "INBOX.Junk", "INBOX.spam", "INBOX.junk",
    "promotions",   "Promotions", "updates",    "Updates"};

QByteArray MailboxReader::imap_date(const QDate& date) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return QByteArray::number(date.day()).rightJustified(2, '0') + '-' + MONTHS[date.month() - 1] +
         '-' + QByteArray::number(date.year());
}

std::vector<EmailRecord> MailboxReader::fetch_emails(const Account& acc, int num, bool unread_only,
                                                     bool check_spam) const {
  return read(acc, Mode{.since = false, .num = num, .since_date = {}}, unread_only, check_spam);
}

std::vector<EmailRecord> MailboxReader::fetch_emails_since(const Account& acc,
                                                           const QDateTime& since_dt,
                                                           bool unread_only,
                                                           bool check_spam) const {
  return read(acc, Mode{.since = true, .num = 0, .since_date = since_dt.date()}, unread_only,
              check_spam);
}

namespace {

std::vector<QByteArray> spam_probes() {
  std::vector<QByteArray> probes;
  for (const QString& name : MailboxReader::SPAM_CANDIDATES)
    probes.push_back("EXAMINE " + ImapSession::astring(name, "folder name"));
  return probes;
}

// The first candidate whose EXAMINE was answered OK; a NO or BAD moves on to the next name.
std::optional<QString> first_opened(std::span<const ImapResult> probes) {
  for (std::size_t i = 0; i < probes.size(); ++i)
    if (probes[i].ok()) return MailboxReader::SPAM_CANDIDATES[qsizetype(i)];
  return std::nullopt;
}

}  // namespace

// The probes are sent together: each answer stands by itself, and the first OK in the
// candidates' order wins, as if they went one by one. A broken connection ends the reading.
std::optional<QString> MailboxReader::_find_spam_folder(ImapSession& session) {
  const std::vector<QByteArray> probes = spam_probes();
  return first_opened(session.run_pipelined(probes, int(probes.size())));
}

// Round trips are what a distant server costs, so every command that does not depend on an
// earlier answer goes with the one before: once LOGIN (which goes alone) is answered, the
// spam probe, the inbox's SELECT and its search together; then SEARCH UNSEEN with the FETCHes. A
// folder's untagged answers come after the tagged answers of the commands before it, as the server
// runs a SELECT only when they are done.
std::vector<EmailRecord> MailboxReader::read(const Account& acc, const Mode& mode, bool unread_only,
                                             bool check_spam) const {
  QByteArray search_command = unread_only ? "SEARCH UNSEEN" : "SEARCH ALL";
  if (mode.since)
    search_command =
        (unread_only ? "SEARCH UNSEEN SINCE " : "SEARCH SINCE ") + imap_date(mode.since_date);

  std::vector<QByteArray> first = check_spam ? spam_probes() : std::vector<QByteArray>();
  const std::size_t probes = first.size();
  first.push_back("SELECT INBOX");
  first.push_back(search_command);
  ImapSession session(settings_);
  const std::vector<ImapResult> answers = session.open_with(acc, first);

  std::vector<EmailRecord> records;
  read_folder(session, QStringLiteral("INBOX"), answers[probes], answers[probes + 1], mode, acc,
              records);
  if (const auto spam = first_opened(std::span(answers).first(probes))) {
    const std::vector<ImapResult> spam_answers = session.run_pipelined(
        {"SELECT " + ImapSession::astring(*spam, "folder name"), search_command}, 2);
    read_folder(session, *spam, spam_answers[0], spam_answers[1], mode, acc, records);
  }
  session.logout();
  return records;
}

void MailboxReader::read_folder(ImapSession& session, const QString& folder,
                                const ImapResult& selected, const ImapResult& found,
                                const Mode& mode, const Account& acc,
                                std::vector<EmailRecord>& records) const {
  // The search went with the SELECT: it counts only when the folder was opened read-write.
  if (!selected.ok() || selected.code.toUpper() == "READ-ONLY") return;
  if (found.status == "BAD") throw ImapError("SEARCH failed: " + found.text.toStdString());
  if (!found.ok()) return;
  MessageNumbers chosen = session.numbers_in_folder(found);
  if (chosen.empty()) return;
  // The last N numbers (servers list them in ascending order) or all of them, newest first.
  if (!mode.since) {
    const auto keep = std::min(std::size_t(std::max(mode.num, 0)), chosen.size());
    chosen.erase(chosen.begin(), chosen.end() - std::ptrdiff_t(keep));
  }
  std::reverse(chosen.begin(), chosen.end());
  fetch_list(session, chosen, std::nullopt, acc, folder, records);
}

std::vector<EmailRecord> MailboxReader::_fetch_message_list(ImapSession& session,
                                                            const MessageNumbers& numbers,
                                                            const MessageNumbers& unread,
                                                            const Account& acc, const QDateTime&,
                                                            const QString& folder) const {
  std::vector<EmailRecord> records;
  fetch_list(session, numbers, unread, acc, folder, records);
  return records;
}

void MailboxReader::fetch_list(ImapSession& session, const MessageNumbers& numbers,
                               std::optional<MessageNumbers> unread, const Account& acc,
                               const QString& folder, std::vector<EmailRecord>& records) const {
  // In batches, so commands and raw messages in memory stay bounded however many are asked
  // for; the pipeline drains only at a batch's end. Without a given unread set, SEARCH UNSEEN
  // goes first in the first batch.
  for (std::size_t first = 0; first < numbers.size() || (first == 0 && !unread);
       first += FETCH_BATCH) {
    const std::size_t count = std::min(FETCH_BATCH, numbers.size() - first);
    fetch_batch(session, std::span(numbers).subspan(first, count), unread, acc, folder, records);
  }
}

void MailboxReader::fetch_batch(ImapSession& session, std::span<const quint32> numbers,
                                std::optional<MessageNumbers>& unread, const Account& acc,
                                const QString& folder, std::vector<EmailRecord>& records) const {
  const bool search_unread = !unread;
  std::vector<QByteArray> commands;
  commands.reserve(numbers.size() + 1);
  if (search_unread) commands.push_back("SEARCH UNSEEN");
  for (const quint32 n : numbers)
    commands.push_back("FETCH " + QByteArray::number(n) + " (BODY.PEEK[])");

  // A server may answer pipelined commands out of step, so bodies are matched by number. The
  // unread search's lines are those before its tagged answer. Each body is decoded as
  // soon as the answer holding it is in, and its raw bytes go: what the batch keeps follows
  // the decoded records, not the raw messages.
  QHash<quint32, std::optional<EmailRecord>> decoded;  // none until the body came
  for (const quint32 n : numbers) decoded.insert(n, std::nullopt);
  std::vector<ImapResult> statuses(commands.size());  // the tagged answers alone
  ImapResult unseen;                                  // the unread search's lines
  session.run_pipelined_each(commands, fetch_window_, [&](std::size_t i, ImapResult&& answer) {
    const bool searched = search_unread && i == 0;
    // A BAD fails the reading at once, as it would have before any FETCH.
    if (searched && answer.status == "BAD")
      throw ImapError("SEARCH failed: " + answer.text.toStdString());
    for (ImapResponse& r : answer.untagged) {
      if (searched && r.first_word() == "SEARCH") {
        unseen.untagged.push_back(std::move(r));
        continue;
      }
      if (r.second_word() != "FETCH") continue;
      bool ok = false;
      const quint32 n = r.first_word().toUInt(&ok);
      const auto wanted = decoded.find(n);
      if (!ok || wanted == decoded.end() || *wanted) continue;  // the first body counts
      if (const auto body = r.body_item()) *wanted = record_of(*body, n, acc, folder);
    }
    answer.untagged.clear();
    if (searched) unseen.status = answer.status;
    statuses[i] = std::move(answer);
  });

  std::size_t first_fetch = 0;
  if (search_unread) {
    // A NO leaves every message read.
    MessageNumbers numbers_unseen =
        unseen.ok() ? session.numbers_in_folder(unseen) : MessageNumbers();
    std::sort(numbers_unseen.begin(), numbers_unseen.end());
    unread = std::move(numbers_unseen);
    first_fetch = 1;
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const ImapResult& answer = statuses[first_fetch + i];
    if (answer.status == "BAD") throw ImapError("FETCH failed: " + answer.text.toStdString());
    if (!answer.ok()) continue;
    const auto record = decoded.find(numbers[i]);
    if (!*record) continue;       // an OK without the message body: nothing to show
    records.push_back(**record);  // a number listed twice gives two, as the server said
    records.back().is_unread = std::binary_search(unread->begin(), unread->end(), numbers[i]);
  }
}

EmailRecord MailboxReader::record_of(const QByteArray& raw, quint32 number, const Account& acc,
                                     const QString& folder) {
  const DecodedMessage d = decode_message(raw, acc.email, QString::number(number));
  EmailRecord record;
  record.subject = d.subject;
  record.from = d.from;
  record.date = d.date;
  record.message_id = d.message_id;
  record.body = d.body;
  record.folder = folder;
  return record;
}
