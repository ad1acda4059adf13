// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionFuzzTargets.h"

#include "ConnectionTest.h"
#include "MailboxReader.h"
#include "MessageDeleter.h"
#include "ReplySender.h"
#include "ServerPlayback.h"
#include "UiTaskQueue.h"
#include "WatchedFolder.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <cstdio>
#include <cstdlib>

namespace {

// Distinctive enough that finding it in a reported text means that it leaked, unless the input
// holds it too.
const QString PASSWORD = QStringLiteral("pw-Canary-4711");

// Aborting makes a broken promise look like a crash, which is what a fuzzer records and keeps the
// input for.
[[noreturn]] void violated(const char* what, const QString& detail = {}) {
  std::fprintf(stderr, "session fuzz target: %s %s\n", what, detail.toUtf8().constData());
  std::abort();
}

Account account() {
  Account a = DEFAULTS;
  a.email = QStringLiteral("u@x.test");
  a.password = PASSWORD;
  a.imap_server = a.smtp_server = QStringLiteral("mail.x.test");  // never looked up
  a.imap_port = QStringLiteral("993");
  a.smtp_port = QStringLiteral("587");
  return a;
}

// Small limits, so that short inputs reach them; time limits that no run meets, as every byte
// is there from the start: a run that waits for one has hung.
ImapSettings imap_settings(ServerPlayback& server) {
  ImapSettings s;
  s.connect_timeout_ms = 3000;
  s.idle_timeout_ms = 3000;
  s.answer_timeout_ms = 8000;
  s.max_untagged = 2000;
  s.max_untagged_bytes = qsizetype(1) << 20;
  s.response_limits = {
      .max_line = 1 << 14, .max_bytes = 1 << 20, .max_literals = 256, .long_line = 1 << 10};
  // Holds the server by reference, so the settings and whatever copies them must not be used after
  // the server is gone.
  s.connected_socket = [&server] { return server.connect(); };
  return s;
}

// What the program reports must say something, never hold the password unless the server sent
// it, and never be a time-out: the server's whole answer was there and then its end.
void check_failure(const std::exception& e, QByteArrayView input) {
  const QString text = QString::fromUtf8(e.what());
  if (text.isEmpty()) violated("an empty failure text");
  // A failure text may quote the server, so the password is excused when the input itself contains
  // it.
  if (text.contains(PASSWORD) && !input.contains(PASSWORD.toLatin1()))
    violated("the password in a failure text:", text);
  // A time-out is known only by these phrases, so they have to keep in step with the texts that
  // the sessions report.
  if (text.contains(QLatin1String("did not answer within")) ||
      text.contains(QLatin1String("did not complete its answer within")) ||
      text.contains(QLatin1String("did not end within")) ||
      text.contains(QLatin1String("took no data")))
    violated("a time-out although the answer was all there:", text);
}

EmailRecord record(const QString& message_id, const QString& folder) {
  EmailRecord r;
  r.subject = QStringLiteral("about ") + message_id;
  r.message_id = message_id;
  r.folder = folder;
  return r;
}

// What a watched folder posts to the UI thread, checked as it arrives there.
class WatchRecorder final : public WatchReceiver {
 public:
  WatchRecorder(const WatchedFolder::Job& job, const WatchTimings& timings, QByteArrayView input)
      : job_(job), timings_(timings), input_(input) {}

  void watch_opened(quint64 watch) override { posted(watch); }
  void watch_arrivals(quint64 watch, const std::vector<EmailRecord>& records) override {
    posted(watch);
    if (records.empty()) violated("arrivals without a message");
    for (const EmailRecord& r : records) {
      // A record without a folder counts as not watched. A spam watch may report from any of the
      // candidate folders, an inbox watch from INBOX alone.
      const bool watched =
          r.folder && (job_.spam ? MailboxReader::SPAM_CANDIDATES.contains(*r.folder)
                                 : *r.folder == QLatin1String("INBOX"));
      if (!watched) violated("an arrival in a folder not watched:", r.folder.value_or("(none)"));
      if (r.message_id.isEmpty()) violated("an arrival without a Message-ID");
      if (job_.unread_only && !r.is_unread) violated("a read arrival although unread only");
    }
  }
  void watch_lost(quint64 watch, const QString& error, int retry_s) override {
    posted(watch);
    // Wrapped as an exception so that a posted error passes the same checks as a thrown one.
    check_failure(std::runtime_error(error.toStdString()), input_);
    if (retry_s < timings_.first_retry_s || retry_s > timings_.max_retry_s)
      violated("a retry out of the series:", QString::number(retry_s));
  }
  void watch_refused(quint64 watch, const QString& error) override {
    posted(watch);
    check_failure(std::runtime_error(error.toStdString()), input_);
    // Set after posted() has run, so the refusal itself passes and whatever is posted after it
    // aborts.
    refused_ = true;
  }
  void watch_ended(quint64 watch) override {
    posted(watch);
    // Only a spam watch may report its own end; the inbox's watch has to go on until it is stopped
    // or refused.
    if (!job_.spam) violated("the inbox's watch ended by itself");
  }

 private:
  void posted(quint64 watch) const {
    if (watch != job_.id) violated("a post for another watch");
    if (refused_) violated("a post after the refused login");
  }

  WatchedFolder::Job job_;
  WatchTimings timings_;
  // A view only: the input must outlive the recorder.
  QByteArrayView input_;
  bool refused_ = false;
};

// The answers of each connection: the lines up to a line "---", which is not played.
std::vector<QByteArray> connection_answers(QByteArrayView input) {
  // Starts with one empty set, so empty input still stands for one connection, which closes at its
  // first wait. "a\n---\nb\n" gives two sets, and a "---" line at the very end adds an empty one.
  // A last "---" without a line feed is played like any other line.
  std::vector<QByteArray> answers(1);
  for (qsizetype start = 0; start < input.size();) {
    const qsizetype lf = input.indexOf('\n', start);
    const qsizetype end = lf < 0 ? input.size() : lf + 1;
    const QByteArrayView line = input.sliced(start, end - start);
    if (line == "---\n" || line == "---\r\n")
      answers.emplace_back();
    else
      answers.back() += line;
    start = end;
  }
  return answers;
}

}  // namespace

// run() picks the target by position, so a change of order here must be made there too.
const QStringList SessionFuzzTargets::NAMES = {"session_mailbox_read", "session_deletion",
                                               "session_connection_test", "session_reply_send",
                                               "session_watch"};

void SessionFuzzTargets::run(const QString& name, QByteArrayView input) {
  if (name == NAMES[0]) return mailbox_read(input);
  if (name == NAMES[1]) return deletion(input);
  if (name == NAMES[2]) return connection_test(input);
  if (name == NAMES[3]) return reply_send(input);
  if (name == NAMES[4]) return watch(input);
  violated("no such target:", name);
}

void SessionFuzzTargets::mailbox_read(QByteArrayView input) {
  // Without a first byte there are no options to read, and input[0] would be out of range.
  if (input.isEmpty()) return;
  // Bit 0 adds the spam folder, bit 1 asks for unread only, bit 2 reads by date, bits 3-5 give the
  // number of messages and bits 6-7 the fetch window less one. For example, 89 (binary 01011001)
  // reads the last 3 messages, spam included, with a window of 2.
  const auto options = quint8(input[0]);
  const bool check_spam = options & 1;
  const bool unread_only = options & 2;
  const bool since = options & 4;
  const int num = (options >> 3) & 7;
  const int fetch_window = 1 + (options >> 6);
  ServerPlayback server(input.sliced(1));
  const MailboxReader reader(imap_settings(server), fetch_window);
  try {
    const std::vector<EmailRecord> records =
        since ? reader.fetch_emails_since(account(), QDateTime(QDate(2024, 5, 3), QTime(15, 30)),
                                          unread_only, check_spam)
              : reader.fetch_emails(account(), num, unread_only, check_spam);
    // The number applies to each folder, and at most two are read, the inbox and one spam folder:
    // 3 allows 6 records, 0 allows none. Reading by date has no such limit.
    if (!since && records.size() > std::size_t(2 * num)) violated("more records than asked for");
    for (const EmailRecord& r : records) {
      if (!r.folder ||
          (*r.folder != "INBOX" && !MailboxReader::SPAM_CANDIDATES.contains(*r.folder)))
        violated("a record of a folder that was not read:", r.folder.value_or("(none)"));
      if (r.message_id.isEmpty()) violated("a record without a Message-ID");
    }
  } catch (const std::exception& e) {
    check_failure(e, input);
  }
}

void SessionFuzzTargets::deletion(QByteArrayView input) {
  if (input.isEmpty()) return;
  // Bit 0 chooses a single deletion, bit 1 turns pipelining off, and the bits from 2 up pick the
  // single record. For example, 13 (binary 1101) deletes the fourth record alone, pipelined.
  const auto options = quint8(input[0]);
  ServerPlayback server(input.sliced(1));
  const MessageDeleter deleter(imap_settings(server), /*pipelined=*/!(options & 2));
  const Account acc = account();
  // A plain Message-ID, one in another folder, one that must go as a literal, a made-up one
  // and none at all.
  const std::vector<EmailRecord> records = {
      record("<a@x.test>", "INBOX"), record("<b@x.test>", "Junk"),
      record(QStringLiteral("<\u00e9t\u00e9@x.test>"), "INBOX"), record("u@x.test-3", "INBOX"),
      record("", "INBOX")};
  try {
    if (options & 1) {
      // The remainder is 0 to 3, so the fifth record, which has no Message-ID, is tried only in a
      // batch.
      deleter.delete_one(records[std::size_t(options >> 2) % 4], acc);
      return;
    }
    std::vector<DeletionItem> items;
    for (const EmailRecord& r : records)
      items.push_back({.iid = r.message_id, .record = r, .account = acc});
    const DeletionTally tally = deleter.delete_batch(items);
    // Each item must be counted once, as deleted or as failed, with no more error lines than
    // failures. At most 3 of the 5 can be deleted, since the made-up Message-ID and the empty one
    // must never count as found.
    if (tally.deleted + tally.failed != int(items.size()) || tally.deleted > 3 ||
        tally.errors.size() > qsizetype(tally.failed))
      violated("a tally that does not add up:", tally.errors.join(QStringLiteral("; ")));
    // A batch hands its errors back in the tally instead of throwing them, so they do not pass
    // through check_failure() and are searched for the password here.
    for (const QString& line : tally.errors)
      if (line.contains(PASSWORD) && !input.contains(PASSWORD.toLatin1()))
        violated("the password in an error line:", line);
  } catch (const std::exception& e) {
    check_failure(e, input);
  }
}

void SessionFuzzTargets::connection_test(QByteArrayView input) {
  ServerPlayback server(input);
  SmtpSettings smtp;
  smtp.connected_socket = [] { return std::unique_ptr<QSslSocket>(); };  // never the network
  Account acc = account();
  acc.smtp_port = QStringLiteral("no port");  // the SMTP half fails before any connection
  const ConnectionTest::Result result = ConnectionTest(imap_settings(server), smtp).test(acc);
  const QStringList lines = result.block.split(QLatin1Char('\n'));
  // The block must open with an empty line, then the account's heading and the IMAP line, and
  // close with the SMTP failure. The size is tested first because the tests after it index into
  // the list.
  if (result.smtp_ok || lines.size() < 4 || !lines[0].isEmpty() ||
      lines[1] != QStringLiteral("── u@x.test ──") ||
      !lines.last().startsWith(QStringLiteral("  ❌ SMTP: ")))
    violated("a result block out of shape:", result.block);
  // Compared for equality, so both a success shown as a failure and a failure shown as a success
  // are caught.
  if (result.imap_ok != (lines[2] == QStringLiteral("  ✅ IMAP OK")))
    violated("an IMAP line that says otherwise:", lines[2]);
  if (!result.imap_ok) check_failure(std::runtime_error(lines[2].toStdString()), input);
}

void SessionFuzzTargets::reply_send(QByteArrayView input) {
  if (input.isEmpty()) return;
  // Bit 0 chooses the text and the next bits give 0 to 3 blind copies. For example, 5 (binary 101)
  // sends the non-ASCII text with the first two.
  const auto options = quint8(input[0]);
  ServerPlayback server(input.sliced(1));
  SmtpSettings settings;
  settings.timeout_ms = 3000;
  settings.client_name = QStringLiteral("client.test");
  settings.connected_socket = [&server] { return server.connect(); };
  ReplyMessage reply;
  reply.from = account().email;
  reply.to = QStringLiteral("Bo <bo@x.test>");
  reply.subject = ReplyMessage::reply_subject(QStringLiteral("hi"));
  reply.in_reply_to = QStringLiteral("<a@x.test>");
  // Both texts have a line that is a lone dot, which in SMTP ends the message unless it is
  // escaped; the first also has a line that merely begins with one.
  reply.text =
      options & 1 ? QStringLiteral("h\u00e9llo\n.\n.line") : QStringLiteral("hello\n.\nend");
  // A fixed date and Message-ID keep the reply the same from run to run, so an input that failed
  // can be replayed.
  reply.date = QDateTime(QDate(2024, 5, 3), QTime(15, 30), Qt::UTC);
  reply.message_id = QStringLiteral("<r@x.test>");
  const QStringList bcc =
      QStringList{"c@x.test", "Di <d@x.test>", "e@x.test"}.first((options >> 1) % 4);
  try {
    ReplySender(settings).send(account(), reply, bcc);
  } catch (const std::exception& e) {
    check_failure(e, input);
  }
}

void SessionFuzzTargets::watch(QByteArrayView input) {
  if (input.isEmpty()) return;
  const auto options = quint8(input[0]);
  const WatchedFolder::Job job{
      .id = 7, .account = account(), .spam = bool(options & 1), .unread_only = bool(options & 2)};
  // Nothing waits for time: a NOOP goes at once, a retry follows at once, and waits on the
  // connection end with its next line long before their limit. Bit 2 renews each IDLE at once.
  WatchTimings timings;
  timings.poll_interval_ms = 0;
  timings.idle_renew_ms = options & 4 ? 0 : 3600 * 1000;
  timings.slice_ms = 3600 * 1000;
  timings.ms_per_retry_s = 0;
  // Bits 3-4 ask for a stop (1), a reconnection (2) or first a reconnection and then a stop
  // (3) as the watch sends its IDLE or NOOP number 1 + bits 5-7, and then that many later.
  const int ask = (options >> 3) & 3;
  const int every = 1 + (options >> 5);
  auto control = std::make_shared<WatchControl>();
  // Counted over all connections together, as every server's copy of the hook refers to this one
  // variable.
  int waits = 0;
  const ServerPlayback::SentHook on_sent = [&](QByteArrayView sent) {
    // Only a piece that ends in one of these commands counts. The leading space stands between the
    // command and its tag.
    if (!sent.endsWith(" IDLE\r\n") && !sent.endsWith(" NOOP\r\n")) return;
    ++waits;
    // Equality makes each request happen once, however many commands follow.
    if (waits == every && ask & 2) control->reconnect();
    if (waits == (ask == 3 ? 2 * every : every) && ask & 1) control->stop();
  };
  const QByteArrayView answers = input.sliced(1);
  // Held by pointer because a ServerPlayback contains a mutex and so cannot be moved when the
  // vector grows.
  std::vector<std::unique_ptr<ServerPlayback>> servers;
  for (const QByteArray& part : connection_answers(answers))
    servers.push_back(std::make_unique<ServerPlayback>(part, on_sent));
  // Has no lines and no hook, so its connections close at their first wait and nothing sent on
  // them is counted.
  ServerPlayback none({});
  ImapSettings settings = imap_settings(none);
  std::size_t connections = 0;
  settings.connected_socket = [&] {
    // Tested before the stop below, so the one connection past the answers is allowed and another
    // after it aborts. Two sets of answers therefore allow at most three connections.
    if (control->stopping()) violated("a connection after the watch was asked to stop");
    if (connections < servers.size()) return servers[connections++]->connect();
    // Past the answers a retry would meet only a server that hangs up: the watch is asked to
    // stop, and this connection ends at its first wait.
    control->stop();
    return none.connect();
  };

  UiTaskQueue queue;
  // Declared before the watch runs and alive until the queue is empty, as the posts still waiting
  // there are delivered to it.
  WatchRecorder recorder(job, timings, answers);
  WatchedFolder(job, settings, timings, queue.poster(), &recorder, control).run();
  while (queue.pending() > 0) QCoreApplication::processEvents();
}
