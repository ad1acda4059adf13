// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "ImapSession.h"
#include "SmtpSession.h"
#include "UiTaskQueue.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

// Tests the ticked accounts' logins without reading or sending anything: an IMAP session
// (TLS, LOGIN, LOGOUT) and an SMTP session (TLS, EHLO, AUTH, QUIT, 10 s a wait) per account,
// up to `TESTERS` accounts at once, with every outcome posted in account order. Changes no
// account data.
class ConnectionTest {
 public:
  struct Result {
    bool imap_ok = false;
    bool smtp_ok = false;
    QString block;  // "\n── address ──", then its IMAP and SMTP lines
    bool passed() const { return imap_ok && smtp_ok; }
  };

  // What the UI thread does with the outcome; each runs there, posted by the worker.
  struct Receiver {
    std::function<void(int row, bool passed)> highlight_row;  // at once
    std::function<void(int row)> reset_row_color;             // 5 s later
    std::function<void(const QString& report)> finished;      // after the last account
  };

  static constexpr int SMTP_TIMEOUT_MS = 10000;
  static constexpr int TINT_MS = 5000;
  // Accounts tested at once, each with sessions of its own.
  static constexpr int TESTERS = 8;

  ConnectionTest(ImapSettings imap, SmtpSettings smtp);

  Result test(const Account& account) const;
  // The blocks joined by line feeds: it starts with one, and blocks are an empty line apart.
  static QString report(const std::vector<Result>& results);

  // Tests `accounts` (row index and account) on a worker thread of its own, which is never
  // joined and starts and posts nothing more once the UI queue is gone. The UI thread gets
  // the same posts as from testing the accounts one after another, only sooner.
  static void start(std::vector<std::pair<int, Account>> accounts, ImapSettings imap,
                    SmtpSettings smtp, UiTaskQueue::Poster poster, Receiver receiver);

 private:
  ImapSettings imap_;
  SmtpSettings smtp_;
};
