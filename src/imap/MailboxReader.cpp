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

std::optional<QString> MailboxReader::_find_spam_folder(ImapSession& session) {
  // A NO or BAD moves on to the next name; a broken connection ends the reading.
  for (const QString& name : SPAM_CANDIDATES)
    if (session.run("EXAMINE " + ImapSession::astring(name, "folder name")).ok()) return name;
  return std::nullopt;
}

std::vector<EmailRecord> MailboxReader::read(const Account& acc, const Mode& mode, bool unread_only,
                                             bool check_spam) const {
  ImapSession session(settings_);
  session.open(acc);
  QStringList folders = {QStringLiteral("INBOX")};
  if (check_spam)
    if (const auto spam = _find_spam_folder(session)) folders << *spam;

  QByteArray search_command = unread_only ? "SEARCH UNSEEN" : "SEARCH ALL";
  if (mode.since)
    search_command =
        (unread_only ? "SEARCH UNSEEN SINCE " : "SEARCH SINCE ") + imap_date(mode.since_date);

  std::vector<EmailRecord> records;
  for (const QString& folder : folders) {
    const ImapResult selected =
        session.run("SELECT " + ImapSession::astring(folder, "folder name"));
    if (!selected.ok() || selected.code.toUpper() == "READ-ONLY") continue;
    std::optional<MessageNumbers> found = search(session, search_command);
    if (!found || found->empty()) continue;
    MessageNumbers chosen = std::move(*found);
    // A NO leaves every message read.
    MessageNumbers unread = search(session, "SEARCH UNSEEN").value_or(MessageNumbers());
    std::sort(unread.begin(), unread.end());

    // The last N numbers (servers list them in ascending order) or all of them, newest first.
    if (!mode.since) {
      const auto keep = std::min(std::size_t(std::max(mode.num, 0)), chosen.size());
      chosen.erase(chosen.begin(), chosen.end() - std::ptrdiff_t(keep));
    }
    std::reverse(chosen.begin(), chosen.end());
    auto fetched = _fetch_message_list(session, chosen, unread, acc, QDateTime(), folder);
    records.insert(records.end(), std::make_move_iterator(fetched.begin()),
                   std::make_move_iterator(fetched.end()));
  }
  session.logout();
  return records;
}

// The answer, with its long line, goes as soon as its numbers are read.
std::optional<MessageNumbers> MailboxReader::search(ImapSession& session,
                                                    const QByteArray& command) {
  const ImapResult found = session.run(command);
  if (found.status == "BAD") throw ImapError("SEARCH failed: " + found.text.toStdString());
  if (!found.ok()) return std::nullopt;
  return session.numbers_in_folder(found);
}

std::vector<EmailRecord> MailboxReader::_fetch_message_list(ImapSession& session,
                                                            const MessageNumbers& numbers,
                                                            const MessageNumbers& unread,
                                                            const Account& acc, const QDateTime&,
                                                            const QString& folder) const {
  // In batches, so commands and raw messages in memory stay bounded however many are asked
  // for; the pipeline drains only at a batch's end.
  std::vector<EmailRecord> records;
  for (std::size_t first = 0; first < numbers.size(); first += FETCH_BATCH) {
    const std::size_t count = std::min(FETCH_BATCH, numbers.size() - first);
    fetch_batch(session, std::span(numbers).subspan(first, count), unread, acc, folder, records);
  }
  return records;
}

void MailboxReader::fetch_batch(ImapSession& session, std::span<const quint32> numbers,
                                const MessageNumbers& unread, const Account& acc,
                                const QString& folder, std::vector<EmailRecord>& records) const {
  std::vector<QByteArray> commands;
  commands.reserve(numbers.size());
  for (const quint32 n : numbers)
    commands.push_back("FETCH " + QByteArray::number(n) + " (BODY.PEEK[])");

  // A server may answer pipelined commands out of step, so bodies are matched by number. Each
  // is decoded as soon as the answer holding it is in, and its raw bytes go: what the batch
  // keeps follows the decoded records, not the raw messages.
  QHash<quint32, std::optional<EmailRecord>> decoded;  // none until the body came
  for (const quint32 n : numbers) decoded.insert(n, std::nullopt);
  std::vector<ImapResult> statuses(numbers.size());  // the tagged answers alone
  session.run_pipelined_each(commands, fetch_window_, [&](std::size_t i, ImapResult&& answer) {
    for (const ImapResponse& r : answer.untagged) {
      if (r.second_word() != "FETCH") continue;
      bool ok = false;
      const quint32 n = r.first_word().toUInt(&ok);
      const auto wanted = decoded.find(n);
      if (!ok || wanted == decoded.end() || *wanted) continue;  // the first body counts
      if (const auto body = r.body_item())
        *wanted =
            record_of(*body, n, std::binary_search(unread.begin(), unread.end(), n), acc, folder);
    }
    answer.untagged.clear();
    statuses[i] = std::move(answer);
  });

  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const ImapResult& answer = statuses[i];
    if (answer.status == "BAD") throw ImapError("FETCH failed: " + answer.text.toStdString());
    if (!answer.ok()) continue;
    const auto record = decoded.constFind(numbers[i]);
    if (!*record) continue;  // an OK without the message body: nothing to show
    records.push_back(**record);
  }
}

EmailRecord MailboxReader::record_of(const QByteArray& raw, quint32 number, bool is_unread,
                                     const Account& acc, const QString& folder) {
  const DecodedMessage d = decode_message(raw, acc.email, QString::number(number));
  EmailRecord record;
  record.subject = d.subject;
  record.from = d.from;
  record.date = d.date;
  record.message_id = d.message_id;
  record.body = d.body;
  record.is_unread = is_unread;
  record.folder = folder;
  return record;
}
