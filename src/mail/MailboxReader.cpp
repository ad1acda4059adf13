#include "MailboxReader.h"

#include "MessageDecoding.h"

#include <QHash>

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

  QByteArray search = unread_only ? "SEARCH UNSEEN" : "SEARCH ALL";
  if (mode.since)
    search = (unread_only ? "SEARCH UNSEEN SINCE " : "SEARCH SINCE ") + imap_date(mode.since_date);

  std::vector<EmailRecord> records;
  for (const QString& folder : folders) {
    const ImapResult selected =
        session.run("SELECT " + ImapSession::astring(folder, "folder name"));
    if (!selected.ok() || selected.code.toUpper() == "READ-ONLY") continue;
    const ImapResult found = session.run(search);
    if (found.status == "BAD") throw ImapError("SEARCH failed: " + found.text.toStdString());
    if (!found.ok()) continue;
    const QList<QByteArray> numbers = found.search_numbers();
    if (numbers.isEmpty()) continue;
    const ImapResult unseen = session.run("SEARCH UNSEEN");
    if (unseen.status == "BAD") throw ImapError("SEARCH failed: " + unseen.text.toStdString());
    QSet<QByteArray> unread;
    if (unseen.ok())
      for (const QByteArray& n : unseen.search_numbers()) unread.insert(n);

    QList<QByteArray> chosen = numbers;
    if (!mode.since)
      chosen = mode.num < 1 ? QList<QByteArray>()
                            : numbers.mid(std::max<qsizetype>(0, numbers.size() - mode.num));
    std::reverse(chosen.begin(), chosen.end());
    auto fetched = _fetch_message_list(session, chosen, unread, acc, QDateTime(), folder);
    records.insert(records.end(), std::make_move_iterator(fetched.begin()),
                   std::make_move_iterator(fetched.end()));
  }
  session.logout();
  return records;
}

std::vector<EmailRecord> MailboxReader::_fetch_message_list(ImapSession& session,
                                                            const QList<QByteArray>& numbers,
                                                            const QSet<QByteArray>& unread,
                                                            const Account& acc, const QDateTime&,
                                                            const QString& folder) const {
  std::vector<QByteArray> commands;
  commands.reserve(std::size_t(numbers.size()));
  for (const QByteArray& n : numbers) commands.push_back("FETCH " + n + " (BODY.PEEK[])");
  const std::vector<ImapResult> answers = session.run_pipelined(commands, fetch_window_);

  // A server may answer pipelined commands out of step, so bodies are matched by number.
  QHash<QByteArray, QByteArray> bodies;
  for (const ImapResult& answer : answers)
    for (const ImapResponse& r : answer.untagged)
      if (r.second_word() == "FETCH" && !bodies.contains(r.first_word()))
        if (auto body = r.body_item()) bodies.insert(r.first_word(), *body);

  std::vector<EmailRecord> records;
  for (qsizetype i = 0; i < numbers.size(); ++i) {
    const ImapResult& answer = answers[std::size_t(i)];
    if (answer.status == "BAD") throw ImapError("FETCH failed: " + answer.text.toStdString());
    if (!answer.ok()) continue;
    const auto raw = bodies.constFind(numbers[i]);
    if (raw == bodies.constEnd()) continue;  // an OK without the message body: nothing to show
    const DecodedMessage d = decode_message(*raw, acc.email, QString::fromLatin1(numbers[i]));
    EmailRecord record;
    record.subject = d.subject;
    record.from = d.from;
    record.date = d.date;
    record.message_id = d.message_id;
    record.body = d.body;
    record.is_unread = unread.contains(numbers[i]);
    record.folder = folder;
    records.push_back(std::move(record));
  }
  return records;
}
