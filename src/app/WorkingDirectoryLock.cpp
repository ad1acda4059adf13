// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkingDirectoryLock.h"

#include "RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

const QString WorkingDirectoryLock::FILE_NAME = QStringLiteral(".corvantis.lock");

namespace {

// A lock file that names no holder was left by a program that ended while writing it; given a
// few seconds, a program that is writing it now has finished.
constexpr qint64 UNREADABLE_LOCK_GRACE_MS = 10000;

// Whether a lock that QLockFile keeps is still one nobody can hold: it names this very process
// (process numbers repeat, in a container the program may always be number 1), or it names no
// holder at all and is not fresh.
bool held_by_nobody(QLockFile& lock, const QString& path) {
  qint64 pid = 0;
  QString host, application;
  if (lock.getLockInfo(&pid, &host, &application))
    return pid == QCoreApplication::applicationPid() && host == QSysInfo::machineHostName();
  const QDateTime modified = QFileInfo(path).lastModified();
  return modified.isValid() &&
         modified.msecsTo(QDateTime::currentDateTime()) > UNREADABLE_LOCK_GRACE_MS;
}

}  // namespace

std::optional<QString> WorkingDirectoryLock::take(const QString& directory) {
  const QString path = QDir(directory).filePath(FILE_NAME);
  // A lock that another user planted, or a link, is not read (QLockFile would follow the link)
  // and cannot be taken over: this directory is not the user's alone.
  if (const QString why = RegularFile::why_not_own(path); !why.isEmpty())
    return QStringLiteral(
               "Corvantis cannot use this directory:\n\n%1\n\nIts lock file %2 is not one of "
               "Corvantis's own: %3. Another user who can write to this directory may have "
               "put it there. Start Corvantis in a directory of your own, or delete the file "
               "and start again.")
        .arg(QDir::toNativeSeparators(QDir(directory).absolutePath()),
             QDir::toNativeSeparators(path), why);
  auto lock = std::make_unique<QLockFile>(path);
  // Only a holder that is gone makes a lock stale, not its age: a program may run for weeks.
  lock->setStaleLockTime(0);
  bool taken = lock->tryLock(0);
  if (!taken && lock->error() == QLockFile::LockFailedError && held_by_nobody(*lock, path) &&
      lock->removeStaleLockFile())
    taken = lock->tryLock(0);
  if (taken) {
    lock_ = std::move(lock);
    return std::nullopt;
  }
  if (lock->error() != QLockFile::LockFailedError) return std::nullopt;
  qint64 pid = 0;
  QString host, application;
  const QString holder = lock->getLockInfo(&pid, &host, &application)
                             ? QStringLiteral(" (process %1 on %2)").arg(QString::number(pid), host)
                             : QString();
  return QStringLiteral(
             "Corvantis is already running in this directory%1:\n\n%2\n\nIt keeps its "
             "accounts and the messages it has seen there, and a second copy would "
             "overwrite them. Use the window that is open, or start Corvantis in "
             "another directory. If no Corvantis is running there, delete the file "
             "%3 and start again.")
      .arg(holder, QDir::toNativeSeparators(QDir(directory).absolutePath()),
           QDir::toNativeSeparators(path));
}
