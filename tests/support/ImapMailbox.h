// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestMailbox.h"

#include <QLocale>
#include <memory>
#include <stdexcept>

// A mailbox of its own on the Cyrus or the Courier of scripts/testenv, which keep their mail
// in their own stores: messages are put in place with IMAP APPEND (flags and internal date
// included) and read back with FETCH, over a session of the mailbox's own, logged in once.
class ImapMailbox : public TestMailbox {
 public:
  explicit ImapMailbox(MailServer server)
      : server_(server), user_(claim_user(server)), password_(pool_password(user_)) {
    // A throw here leaves no session behind, and the destructor does not run for an object whose
    // constructor threw.
    if (user_.isEmpty()) throw std::runtime_error("the pool of test users is used up");
    session_ = std::make_unique<ImapSession>(settings());
    session_->open(account());  // Cyrus makes the INBOX at the first login
  }
  ~ImapMailbox() override {
    // A destructor that lets an exception out ends the whole test program, so a connection already
    // gone at logout is ignored.
    try {
      session_->logout();
    } catch (const ImapError&) {
    }
  }

  MailServer server() const override { return server_; }
  QString spam_folder() const override { return env(prefix() + "_SPAM_FOLDER"); }

  Account account() const override {
    Account a = DEFAULTS;
    a.email = user_;
    a.password = password_;
    a.imap_server = QStringLiteral("localhost");
    a.imap_port = env(prefix() + "_IMAPS_PORT");
    return a;
  }

  void make_folder(const QString& folder) override {
    const QByteArray name = ImapSession::astring(folder, "folder");
    // CREATE does not subscribe the folder, and a client that lists with LSUB sees only subscribed
    // ones.
    must("CREATE " + name);
    must("SUBSCRIBE " + name);
  }

  void add(const QString& folder, const QByteArray& raw, bool seen = false,
           const QDateTime& internal_date = QDateTime::currentDateTime()) override {
    // RFC 3501 date-time: "02-May-2024 12:00:00 +0000", in the zone of `internal_date`.
    const int offset = internal_date.offsetFromUtc() / 60;
    // The C locale keeps the month names English, as IMAP demands. The sign is taken apart from
    // the digits: an offset of -330 minutes gives '-', 330 / 60 = 5 and 330 % 60 = 30, so "-0530".
    const QString date =
        QLocale::c().toString(internal_date, QStringLiteral("dd-MMM-yyyy HH:mm:ss ")) +
        QStringLiteral("%1%2%3")
            .arg(offset < 0 ? '-' : '+')
            .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
            .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    const QByteArray prefix = "APPEND " + ImapSession::astring(folder, "folder") +
                              (seen ? " (\\Seen) \"" : " () \"") + date.toLatin1() + '"';
    const ImapResult result = session_->run_with_literal(prefix, raw);
    if (!result.ok()) fail("APPEND", result);
  }

  // Selects the folder anew for each count, and leaves it selected on the shared session, which
  // message_ids() relies on.
  int count(const QString& folder) const override {
    select(folder);
    return int(session_->run("SEARCH ALL").search_numbers().size());
  }

  QStringList message_ids(const QString& folder) const override {
    QStringList ids;
    // In an empty folder 1:* names no message and a server may answer it with an error, which
    // must() would throw.
    if (count(folder) == 0) return ids;
    const ImapResult fetched = must("FETCH 1:* (BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
    for (const ImapResponse& response : fetched.untagged)
      for (const ImapResponse::FetchItem& item : response.fetch_items())
        if (item.name.startsWith("BODY[HEADER.FIELDS") && item.value) {
          const QByteArray field = item.value->trimmed();
          const qsizetype colon = field.indexOf(':');
          // "Message-ID: <a@b>" has its colon at 10 and yields "<a@b>"; simplified() also joins a
          // folded field. A message without the field leaves an empty value, no colon, and adds
          // nothing.
          if (colon > 0) ids << QString::fromUtf8(field.mid(colon + 1).simplified());
        }
    ids.sort();
    return ids;
  }

 private:
  QByteArray prefix() const { return QByteArray(server_name(server_)).toUpper(); }
  QString env(const QByteArray& name) const { return TestMailbox::env(name.constData()); }

  void select(const QString& folder) const {
    // EXAMINE opens the folder read-only, so looking at it changes no flags, \Recent included.
    must("EXAMINE " + ImapSession::astring(folder, "folder"));
  }
  // Runs a command whose failure would make the test meaningless: any status but OK becomes an
  // exception that names the command, user and server.
  ImapResult must(const QByteArray& command) const {
    ImapResult result = session_->run(command);
    if (!result.ok()) fail(command, result);
    return result;
  }
  [[noreturn]] void fail(const QByteArray& command, const ImapResult& result) const {
    throw std::runtime_error(
        QStringLiteral("%1 as %2 on %3: %4 %5")
            .arg(command, user_, server_name(server_), result.status, result.text)
            .toStdString());
  }

  MailServer server_;
  // Members are initialised in this order, and the password is looked up from the user name, so
  // user_ has to stay ahead of password_.
  QString user_;
  QString password_;
  std::unique_ptr<ImapSession> session_;
};
