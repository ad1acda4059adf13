// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestMailbox.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <QFileInfo>

// A mailbox of its own on the Dovecot of scripts/testenv, with Maildir folders the test fills
// directly: a message's file time is its internal date.
class DovecotMailbox : public TestMailbox {
 public:
  DovecotMailbox() : user_(claim_user(MailServer::Dovecot)), password_(pool_password(user_)) {
    make_folder(QStringLiteral("INBOX"));
  }

  MailServer server() const override { return MailServer::Dovecot; }
  QString spam_folder() const override { return QStringLiteral("Junk"); }

  Account account() const override {
    Account a = DEFAULTS;
    a.email = user_;
    a.password = password_;
    a.imap_server = QStringLiteral("localhost");
    a.imap_port = env("IMAPS_PORT");
    return a;
  }

  // A folder ("INBOX", "Junk", "Bulk Mail", "[Gmail]/Spam"); `read_only` lets the owner only
  // look and read.
  void make_folder(const QString& folder) override { make_folder(folder, false); }
  void make_folder(const QString& folder, bool read_only) {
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
           const QDateTime& internal_date = QDateTime::currentDateTime()) override {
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

  // What a folder holds on disk now (after an EXPUNGE, the server has removed the files).
  int count(const QString& folder) const override {
    int n = 0;
    for (const char* sub : {"cur", "new"})
      n += int(QDir(folder_dir(folder) + '/' + sub).entryList(QDir::Files).size());
    return n;
  }
  QStringList message_ids(const QString& folder) const override {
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
