// SPDX-License-Identifier: GPL-3.0-or-later
// A whole check run of 3 accounts x 200 messages of about 20 KB, from the button press to the
// summary, through a proxy that adds 20 ms in each direction, against reading one folder of
// 200 with the pipelined reader alone through the same proxy, in the same run. The check
// should take no more than twice three such reads: the UI side must never be the bottleneck.
//   scripts/testenv env QT_QPA_PLATFORM=offscreen build/release/bench/bench_check_run
#include "CorvantisApp.h"
#include "DelayProxy.h"
#include "DovecotMailbox.h"
#include "MailboxReader.h"
#include "MemoryCredentialStore.h"
#include "OptionsBar.h"
#include "SilentDialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

constexpr int ACCOUNTS = 3;
constexpr int MESSAGES = 200;
constexpr int DELAY_MS = 20;

double seconds_to_read(const Account& account) {
  const MailboxReader reader(DovecotMailbox::settings());
  QElapsedTimer clock;
  clock.start();
  const auto records = reader.fetch_emails(account, MESSAGES);
  if (int(records.size()) != MESSAGES)
    std::fprintf(stderr, "read %zu messages, not %d\n", records.size(), MESSAGES);
  return clock.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!DovecotMailbox::available()) {
    std::fprintf(stderr, "run under scripts/testenv\n");
    return 2;
  }
  QTemporaryDir work;
  QDir::setCurrent(work.path());

  const QByteArray filler =
      QByteArray("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ").repeated(340);
  std::vector<std::unique_ptr<DovecotMailbox>> boxes;
  for (int a = 0; a < ACCOUNTS; ++a) {
    boxes.push_back(std::make_unique<DovecotMailbox>());
    for (int i = 0; i < MESSAGES; ++i)
      boxes.back()->add("INBOX", DovecotMailbox::message(QStringLiteral("message %1").arg(i),
                                                         QStringLiteral("m%1.%2@x").arg(a).arg(i)) +
                                     filler);
  }
  DelayProxy proxy(boxes[0]->account().imap_port.toUShort(), DELAY_MS);
  std::vector<Account> accounts;
  for (const auto& box : boxes) {
    Account account = box->account();
    account.imap_port = QString::number(proxy.port());
    account.select = true;
    seconds_to_read(account);  // warms the server's caches
    accounts.push_back(account);
  }
  const double one_folder = seconds_to_read(accounts[0]);

  QWidget root;
  CorvantisApp corvantis(
      &root, AppServices{std::make_shared<MemoryCredentialStore>(),
                         std::make_shared<SilentDialogs>(), nullptr, DovecotMailbox::settings()});
  corvantis.grid->load_accounts(accounts);
  // Every message: the count field stops at 100, so the run reads since a day long past.
  corvantis.options_bar()->since_radio()->click();
  corvantis.since_datetime = LocalDateTime{QDate(2000, 1, 1), QTime(0, 0)};
  QElapsedTimer clock;
  clock.start();
  corvantis.check_selected_emails();
  while (corvantis.check_running()) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  const double check = clock.nsecsElapsed() / 1e9;
  const int rows = corvantis.email_grid->num_rows();

  std::printf("%d accounts x %d messages of %.1f KB, %d ms each way\n", ACCOUNTS, MESSAGES,
              (filler.size() + 200) / 1024.0, DELAY_MS);
  std::printf("one folder, pipelined reader:   %7.3f s\n", one_folder);
  std::printf("check run, press to summary:    %7.3f s (%d rows)\n", check, rows);
  std::printf("check / (%d x one folder):       %7.2f (aim: at most 2)\n", ACCOUNTS,
              check / (ACCOUNTS * one_folder));
  return rows == ACCOUNTS * MESSAGES ? 0 : 1;
}
