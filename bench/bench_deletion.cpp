// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting 200 messages of one account in one batch on a real Dovecot, through a proxy that
// adds 20 ms in each direction (40 ms round trips): the pipelined batch, which sends each step
// (search, reading the Message-ID fields, flagging, expunging) for all of a folder's messages
// together, against the same commands waiting for every reply, in the same run. Needs the test
// servers:
//   scripts/testenv build/release/bench/bench_deletion
#include "DelayProxy.h"
#include "DovecotMailbox.h"
#include "MessageDeleter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int MESSAGES = 200;
constexpr int DELAY_MS = 20;

// Fills a fresh mailbox and deletes all of its messages; gives the seconds the batch took.
// `complete` turns false when a message was left: a fast run that deletes too little is no run.
double seconds_to_delete(quint16 proxy_port, bool pipelined, bool& complete) {
  DovecotMailbox box;
  std::vector<DeletionItem> items;
  Account account = box.account();
  account.imap_port = QString::number(proxy_port);
  for (int i = 0; i < MESSAGES; ++i) {
    const QString id = QStringLiteral("d%1@x").arg(i);
    box.add("INBOX", DovecotMailbox::message(QStringLiteral("message %1").arg(i), id));
    EmailRecord r;
    r.subject = QStringLiteral("message %1").arg(i);
    r.message_id = '<' + id + '>';
    r.folder = QStringLiteral("INBOX");
    items.push_back({QStringLiteral("E%1").arg(i + 1), r, account});
  }
  QElapsedTimer clock;
  clock.start();
  const DeletionTally tally =
      MessageDeleter(DovecotMailbox::settings(), pipelined).delete_batch(items);
  const double seconds = clock.nsecsElapsed() / 1e9;
  if (tally.deleted != MESSAGES || box.count("INBOX") != 0) {
    complete = false;
    std::fprintf(stderr, "deleted %d of %d, %d left\n", tally.deleted, MESSAGES,
                 box.count("INBOX"));
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!DovecotMailbox::available()) {
    std::fprintf(stderr, "run under scripts/testenv\n");
    return 2;
  }
  DelayProxy proxy(DovecotMailbox::env("IMAPS_PORT").toUShort(), DELAY_MS);
  bool complete = true;
  const double pipelined = seconds_to_delete(proxy.port(), true, complete);
  const double waiting = seconds_to_delete(proxy.port(), false, complete);
  const double round_trip = 2 * DELAY_MS / 1000.0;
  std::printf("%d messages of one account, %d ms each way\n", MESSAGES, DELAY_MS);
  std::printf("pipelined:                 %7.3f s, %.2f round trips a message\n", pipelined,
              pipelined / round_trip / MESSAGES);
  std::printf("waiting for every reply:   %7.3f s, %.2f round trips a message\n", waiting,
              waiting / round_trip / MESSAGES);
  std::printf("ratio:                     %7.2fx faster\n", waiting / pipelined);
  return complete ? 0 : 1;
}
