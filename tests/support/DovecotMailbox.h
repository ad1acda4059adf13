// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "ImapSession.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QStringList>
#include <QUuid>

// A mailbox of its own on the Dovecot of scripts/testenv: a fresh user added to the server's
// password file, with Maildir folders the test fills directly. Tests may run in parallel.
class DovecotMailbox {
 public:
  // Takes the next free user of the pool that scripts/testenv creates (t01 to t80).
  DovecotMailbox() {
    const QString taken = env("TESTENV_DIR") + "/taken";
    QDir().mkpath(taken);
    for (int i = 1; i <= 79 && user_.isEmpty(); ++i) {  // t80 is the mail-fetch test's
      const QString name = QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
      QFile claim(taken + '/' + name);
      if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) user_ = name;
    }
    password_ = QStringLiteral("pass \"%1\"").arg(user_);
    make_folder(QStringLiteral("INBOX"));
  }

  static bool available() { return !env("TESTENV_DIR").isEmpty(); }
  static QString env(const char* name) { return qEnvironmentVariable(name); }

  static ImapSettings settings() {
    ImapSettings s;
    s.extra_ca_certificates = QSslCertificate::fromPath(env("TEST_CA_FILE"));
    s.connect_timeout_ms = 30000;
    s.idle_timeout_ms = 30000;
    return s;
  }

  Account account() const {
    Account a = DEFAULTS;
    a.email = user_;
    a.password = password_;
    a.imap_server = QStringLiteral("localhost");
    a.imap_port = env("IMAPS_PORT");
    return a;
  }

  // A folder ("INBOX", "Junk", "Bulk Mail", "[Gmail]/Spam"); `read_only` lets the owner only
  // look and read.
  void make_folder(const QString& folder, bool read_only = false) {
    const QString dir = folder_dir(folder);
    for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(dir + '/' + sub);
    if (read_only) {
      QFile acl(dir + "/dovecot-acl");
      if (acl.open(QIODevice::WriteOnly)) acl.write("owner lr\n");
    }
    own_everything();
  }

  // Adds a message; its position in the folder follows the order of the calls.
  void add(const QString& folder, const QByteArray& raw, bool seen = false,
           const QDateTime& internal_date = QDateTime::currentDateTime()) {
    ++count_;
    const QString name = QStringLiteral("%1.M%2.seed").arg(1000000000 + count_).arg(count_);
    const QString path = folder_dir(folder) + (seen ? "/cur/" + name + ":2,S" : "/new/" + name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(raw);
    f.close();
    const utimbuf times{internal_date.toSecsSinceEpoch(), internal_date.toSecsSinceEpoch()};
    utime(path.toLocal8Bit().constData(), &times);
    own_everything();
  }

  // Adds a message that another client has flagged \Deleted and not expunged.
  void add_flagged_deleted(const QString& folder, const QByteArray& raw) {
    ++count_;
    QFile f(folder_dir(folder) +
            QStringLiteral("/cur/%1.M%2.seed:2,T").arg(1000000000 + count_).arg(count_));
    if (f.open(QIODevice::WriteOnly)) f.write(raw);
    f.close();
    own_everything();
  }

  // The messages a folder holds on disk now (after an EXPUNGE, the server has removed them).
  int count(const QString& folder) const {
    int n = 0;
    for (const char* sub : {"cur", "new"})
      n += int(QDir(folder_dir(folder) + '/' + sub).entryList(QDir::Files).size());
    return n;
  }

  // The Message-IDs of the messages a folder holds on disk now, sorted.
  QStringList message_ids(const QString& folder) const {
    QStringList ids;
    for (const char* sub : {"cur", "new"}) {
      const QDir dir(folder_dir(folder) + '/' + sub);
      for (const QString& name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
          if (line.startsWith("Message-ID: ")) ids << QString::fromUtf8(line.mid(12).trimmed());
      }
    }
    ids.sort();
    return ids;
  }

  static QByteArray message(const QString& subject, const QString& id) {
    return QStringLiteral(
               "From: Sender <sender@example.test>\r\nTo: user@example.test\r\nSubject: %1\r\n"
               "Message-ID: <%2>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\nbody of %2\r\n")
        .arg(subject, id)
        .toUtf8();
  }

 private:
  QString folder_dir(const QString& folder) const {
    const QString root = env("MAIL_ROOT") + '/' + user_ + "/Maildir";
    return folder == QLatin1String("INBOX") ? root : root + '/' + folder;
  }
  void own_everything() const {
    // Dovecot reads the mail as the "mail" user (uid and gid 8).
    const QString home = env("MAIL_ROOT") + '/' + user_;
    chown_tree(home);
  }
  static void chown_tree(const QString& path) {
    if (chown(path.toLocal8Bit().constData(), 8, 8) != 0) return;
    const QDir dir(path);
    for (const QString& entry :
         dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
      const QString child = dir.filePath(entry);
      if (QFileInfo(child).isDir())
        chown_tree(child);
      else if (chown(child.toLocal8Bit().constData(), 8, 8) != 0)
        return;
    }
  }

  QString user_;
  QString password_;
  int count_ = 0;
};
