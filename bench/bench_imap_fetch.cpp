// SPDX-License-Identifier: GPL-3.0-or-later
// Reading 200 messages of about 20 KB from one folder of a real Dovecot, through a proxy that
// adds 20 ms in each direction (40 ms round trips): the pipelined reader against the same
// reader with one FETCH outstanding at a time, in the same run. Also the client thread's peak
// heap while it reads, in since mode, 40 messages of 2 MB (a small text and an attachment):
// the reader, which decodes each message as its answer comes in, against keeping every raw
// answer until the last one is in. Needs the test servers:
//   scripts/testenv build/release/bench/bench_imap_fetch
#include "DelayProxy.h"
#include "DovecotMailbox.h"
#include "MailboxReader.h"
#include "ThreadHeap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr int MESSAGES = 200;
constexpr int DELAY_MS = 20;

double seconds_to_read(const Account& account, int window) {
  const MailboxReader reader(DovecotMailbox::settings(), window);
  QElapsedTimer clock;
  clock.start();
  const auto records = reader.fetch_emails(account, MESSAGES);
  const double seconds = clock.nsecsElapsed() / 1e9;
  if (int(records.size()) != MESSAGES)
    std::fprintf(stderr, "read %zu messages, not %d\n", records.size(), MESSAGES);
  return seconds;
}

constexpr int LARGE_MESSAGES = 40;

// A message of about `bytes` bytes: a line of text and a base64 attachment.
QByteArray message_with_attachment(int i, qsizetype bytes) {
  QByteArray attachment;
  const QByteArray line =
      QByteArray("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx\r\n");
  attachment.reserve(bytes + line.size());
  while (attachment.size() < bytes) attachment += line;
  return "From: Sender <sender@example.test>\r\nSubject: large " + QByteArray::number(i) +
         "\r\nMessage-ID: <large" + QByteArray::number(i) +
         "@x>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: text/plain\r\n\r\nsee the attachment\r\n--b\r\n"
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         attachment + "--b--\r\n";
}

// The client thread's peak heap growth while `read` runs, in MB.
template <typename Read>
double peak_heap_mb(Read read) {
  const long long before = ThreadHeap::current();
  ThreadHeap::reset_peak();
  read();
  return double(ThreadHeap::peak() - before) / 1e6;
}

void print_since_mode_heap() {
  DovecotMailbox box;
  qsizetype raw = 0;
  for (int i = 0; i < LARGE_MESSAGES; ++i) {
    const QByteArray message = message_with_attachment(i, 2 << 20);
    raw += message.size();
    box.add("INBOX", message);
  }
  const Account account = box.account();
  const QDateTime since = QDateTime::currentDateTime().addDays(-1);
  std::size_t read = 0;
  const double reader = peak_heap_mb([&] {
    read = MailboxReader(DovecotMailbox::settings()).fetch_emails_since(account, since).size();
  });
  // The same FETCH commands, pipelined alike, every raw answer kept until the last is in.
  const double kept = peak_heap_mb([&] {
    ImapSession session(DovecotMailbox::settings());
    session.open(account);
    session.run("SELECT INBOX");
    std::vector<QByteArray> commands;
    for (int n = LARGE_MESSAGES; n >= 1; --n)
      commands.push_back("FETCH " + QByteArray::number(n) + " (BODY.PEEK[])");
    const auto answers = session.run_pipelined(commands, MailboxReader::DEFAULT_FETCH_WINDOW);
    session.logout();
  });
  if (int(read) != LARGE_MESSAGES)
    std::fprintf(stderr, "read %zu large messages, not %d\n", read, LARGE_MESSAGES);
  std::printf("since mode, %d messages of %.1f MB (%.1f MB raw), client thread's peak heap:\n",
              LARGE_MESSAGES, double(raw) / LARGE_MESSAGES / 1e6, double(raw) / 1e6);
  if (!ThreadHeap::available()) {
    std::printf("  (heap not counted in this build)\n");
    return;
  }
  std::printf("decoding each answer as it comes: %7.1f MB (%.2fx the raw range)\n", reader,
              reader * 1e6 / double(raw));
  std::printf("keeping every raw answer:         %7.1f MB (%.2fx the raw range)\n", kept,
              kept * 1e6 / double(raw));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!DovecotMailbox::available()) {
    std::fprintf(stderr, "run under scripts/testenv\n");
    return 2;
  }
  DovecotMailbox box;
  const QByteArray filler =
      QByteArray("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ").repeated(340);
  for (int i = 0; i < MESSAGES; ++i)
    box.add("INBOX", DovecotMailbox::message(QStringLiteral("message %1").arg(i),
                                             QStringLiteral("m%1@x").arg(i)) +
                         filler);

  Account direct = box.account();
  const double transfer = seconds_to_read(
      direct, MailboxReader::DEFAULT_FETCH_WINDOW);  // warms the server's caches too
  DelayProxy proxy(direct.imap_port.toUShort(), DELAY_MS);
  Account delayed = direct;
  delayed.imap_port = QString::number(proxy.port());
  const double pipelined = seconds_to_read(delayed, MailboxReader::DEFAULT_FETCH_WINDOW);
  const double one_at_a_time = seconds_to_read(delayed, 1);
  const double bound = transfer + 5 * 2 * DELAY_MS / 1000.0;

  std::printf("%d messages of %.1f KB, %d ms each way\n", MESSAGES, (filler.size() + 200) / 1024.0,
              DELAY_MS);
  std::printf("without delay (transfer):   %7.3f s\n", transfer);
  std::printf("pipelined, window %d:       %7.3f s\n", MailboxReader::DEFAULT_FETCH_WINDOW,
              pipelined);
  std::printf("one FETCH at a time:        %7.3f s\n", one_at_a_time);
  std::printf("speed-up:                   %7.1fx\n", one_at_a_time / pipelined);
  std::printf("pipelined / (transfer + 5 round trips): %.2f\n", pipelined / bound);
  print_since_mode_heap();
  return 0;
}
