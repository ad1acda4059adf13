// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "ImapSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QStringList>
#include <ostream>

// The IMAP servers of scripts/testenv.
enum class MailServer { Dovecot, Cyrus, Courier };

inline const char* server_name(MailServer server) {
  switch (server) {
    case MailServer::Dovecot:
      return "Dovecot";
    case MailServer::Cyrus:
      return "Cyrus";
    case MailServer::Courier:
      return "Courier";
  }
  return "?";
}
inline void PrintTo(MailServer server, std::ostream* os) { *os << server_name(server); }

// A mailbox of its own on one of the test servers, for one test: tests run in parallel. Each
// server has the same pool of users (t01 to t80, scripts/testenv.d/users.sh); a mailbox takes
// the next one that no other test of this environment has taken on that server.
class TestMailbox {
 public:
  virtual ~TestMailbox() = default;

  static QString env(const char* name) { return qEnvironmentVariable(name); }
  // Whether the tests run under scripts/testenv; outside it, tests of real servers skip.
  static bool available() { return !env("TESTENV_DIR").isEmpty(); }

  static ImapSettings settings() {
    ImapSettings s;
    s.extra_ca_certificates = QSslCertificate::fromPath(env("TEST_CA_FILE"));
    s.connect_timeout_ms = 30000;
    s.idle_timeout_ms = 30000;
    return s;
  }

  virtual MailServer server() const = 0;
  // The account that reads this mailbox (IMAP only; the caller adds an SMTP server).
  virtual Account account() const = 0;
  // Where a spam folder can be on this server: "Junk" on Dovecot; Cyrus and Courier keep
  // every folder under INBOX, so "INBOX.Junk" there.
  virtual QString spam_folder() const = 0;
  // Makes a folder ("Junk", "Bulk Mail", "INBOX.Junk") that `add` then fills.
  virtual void make_folder(const QString& folder) = 0;
  // Adds a message; its position in the folder follows the order of the calls.
  virtual void add(const QString& folder, const QByteArray& raw, bool seen = false,
                   const QDateTime& internal_date = QDateTime::currentDateTime()) = 0;
  // The messages a folder holds now, and their Message-IDs, sorted.
  virtual int count(const QString& folder) const = 0;
  virtual QStringList message_ids(const QString& folder) const = 0;

  static QByteArray message(const QString& subject, const QString& id) {
    return QStringLiteral(
               "From: Sender <sender@example.test>\r\nTo: user@example.test\r\nSubject: %1\r\n"
               "Message-ID: <%2>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\nbody of %2\r\n")
        .arg(subject, id)
        .toUtf8();
  }

 protected:
  // Takes the next free user of the pool on `server` (t80 is the mail-fetch test's).
  static QString claim_user(MailServer server) {
    const QString taken =
        env("TESTENV_DIR") + "/taken" +
        (server == MailServer::Dovecot ? QString() : '-' + QString(server_name(server)).toLower());
    QDir().mkpath(taken);
    for (int i = 1; i <= 79; ++i) {
      const QString name = QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
      QFile claim(taken + '/' + name);
      if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return name;
    }
    return {};
  }
  static QString pool_password(const QString& user) {
    return QStringLiteral("pass \"%1\"").arg(user);
  }
};
