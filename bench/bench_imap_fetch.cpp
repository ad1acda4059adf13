// Reading 200 messages of about 20 KB from one folder of a real Dovecot, through a proxy that
// adds 20 ms in each direction (40 ms round trips): the pipelined reader against the same
// reader with one FETCH outstanding at a time, in the same run. Needs the test servers:
//   scripts/testenv build/release/bench/bench_imap_fetch
#include "DelayProxy.h"
#include "DovecotMailbox.h"
#include "MailboxReader.h"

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
  return 0;
}
