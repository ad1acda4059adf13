#include "WorkingDirectoryLock.h"

#include <QDir>

const QString WorkingDirectoryLock::FILE_NAME = QStringLiteral(".corvantis.lock");

std::optional<QString> WorkingDirectoryLock::take(const QString& directory) {
  auto lock = std::make_unique<QLockFile>(QDir(directory).filePath(FILE_NAME));
  // Only a holder that is gone makes a lock stale, not its age: a program may run for weeks.
  lock->setStaleLockTime(0);
  if (lock->tryLock(0)) {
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
             "another directory.")
      .arg(holder, QDir::toNativeSeparators(QDir(directory).absolutePath()));
}
