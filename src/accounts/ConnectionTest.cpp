// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionTest.h"

#include "OrderedWork.h"

#include <thread>

// Opens and closes an IMAP and an SMTP session per account and turns the outcomes into text and
// pass flags. start() does this on a detached thread, where OrderedWork runs test() by index and
// hands each result back for tinting and collecting. The receiver is called only from tasks given
// to the poster, not directly by that thread.
ConnectionTest::ConnectionTest(ImapSettings imap, SmtpSettings smtp)
    : imap_(std::move(imap)), smtp_(std::move(smtp)) {
  smtp_.timeout_ms = SMTP_TIMEOUT_MS;
}

// Each protocol has its own try block, so an IMAP failure still lets SMTP be tested and the block
// shows both outcomes.
ConnectionTest::Result ConnectionTest::test(const Account& account) const {
  Result result;
  QStringList lines = {QStringLiteral("\n── ") + account.email + QStringLiteral(" ──")};
  try {
    ImapSession session(imap_);
    session.open(account);  // a failure drops the connection without LOGOUT
    // Success is noted only after this returns, so an error while logging out counts as an IMAP
    // failure.
    session.logout();
    lines << QStringLiteral("  ✅ IMAP OK");
    result.imap_ok = true;
  } catch (const std::exception& e) {
    lines << QStringLiteral("  ❌ IMAP: ") + QString::fromUtf8(e.what());
  }
  try {
    SmtpSession session(smtp_);
    session.open(account);
    session.quit();
    lines << QStringLiteral("  ✅ SMTP OK");
    result.smtp_ok = true;
  } catch (const std::exception& e) {
    lines << QStringLiteral("  ❌ SMTP: ") + QString::fromUtf8(e.what());
  }
  result.block = lines.join(QLatin1Char('\n'));
  return result;
}

QString ConnectionTest::report(const std::vector<Result>& results) {
  QStringList blocks;
  for (const Result& r : results) blocks << r.block;
  return blocks.join(QLatin1Char('\n'));
}

void ConnectionTest::start(std::vector<std::pair<int, Account>> accounts, ImapSettings imap,
                           SmtpSettings smtp, UiTaskQueue::Poster poster, Receiver receiver) {
  // The thread outlives this call, so it owns all it uses.
  std::thread([accounts = std::move(accounts),
               tester = ConnectionTest(std::move(imap), std::move(smtp)),
               poster = std::move(poster), receiver = std::move(receiver)] {
    if (!poster.active()) return;  // the program has ended
    std::vector<Result> results;
    // Results are taken in account order, however the servers' answers come in.
    OrderedWork<Result>::run(
        accounts.size(), TESTERS, [&](std::size_t i) { return tester.test(accounts[i].second); },
        [&](std::size_t i, Result&& result) {
          const int row = accounts[i].first;
          // Row and outcome are copied out first, because the result is moved away below while the
          // posted tasks run later.
          const bool passed = result.passed();
          // Each row's tint lasts 5 s from when it is shown.
          poster.post(0, [receiver, row, passed] { receiver.highlight_row(row, passed); });
          poster.post(TINT_MS, [receiver, row] { receiver.reset_row_color(row); });
          results.push_back(std::move(result));
        },
        [&] { return poster.active(); });
    // Once the poster is inactive no report is posted, even if some results were collected.
    if (!poster.active()) return;
    poster.post(0, [receiver, report = report(results)] { receiver.finished(report); });
  }).detach();
}
