// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <stdexcept>

// Puts a message into `user`'s INBOX as a delivery agent does: written in tmp/ and renamed into
// new/, where the server sees it whole. Gives the moment it is in place.
inline std::chrono::steady_clock::time_point deliver(const QString& user, const QByteArray& raw) {
  static std::atomic<int> count = 0;
  const QString root = qEnvironmentVariable("MAIL_ROOT") + '/' + user + "/Maildir/";
  const QString name = QStringLiteral("%1.P%2Q%3.bench")
                           .arg(QDateTime::currentSecsSinceEpoch())
                           .arg(getpid())
                           .arg(++count);
  const QByteArray tmp = (root + "tmp/" + name).toLocal8Bit();
  const QByteArray dest = (root + "new/" + name).toLocal8Bit();
  const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp.toStdString());
  const bool written = ::write(fd, raw.constData(), std::size_t(raw.size())) == raw.size();
  const bool owned = ::fchown(fd, 8, 8) == 0;  // Dovecot reads mail as "mail"
  ::close(fd);
  if (!written || !owned || ::rename(tmp.constData(), dest.constData()) != 0)
    throw std::runtime_error("cannot deliver " + dest.toStdString());
  return std::chrono::steady_clock::now();
}
