// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString failure(const QString& what, const QString& path, const QString& reason) {
  return QStringLiteral("%1 %2: %3").arg(what, QFileInfo(path).fileName(), reason);
}

}  // namespace

bool StateFile::exists() const {
  // Something that is not a regular file (a directory) also counts: reading it then fails and
  // says so, rather than the program taking it for a first start and writing over it.
  return QFileInfo::exists(path_);
}

QByteArray StateFile::read() const {
  // Opening a named pipe or a device would block or never end.
  if (!QFileInfo(path_).isFile())
    throw StateFileError(
        failure(QStringLiteral("cannot read"), path_, QStringLiteral("it is not a regular file"))
            .toStdString());
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly))
    throw StateFileError(
        failure(QStringLiteral("cannot read"), path_, file.errorString()).toStdString());
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw StateFileError(
        failure(QStringLiteral("cannot read"), path_, file.errorString()).toStdString());
  return bytes;
}

void StateFile::write(const QByteArray& bytes, bool owner_only) const {
  QSaveFile file(path_);
  // Without this, QSaveFile would write in place in a directory where it cannot create the
  // temporary file, and a failure half-way would leave a truncated file.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly))
    throw StateFileError(
        failure(QStringLiteral("cannot write"), path_, file.errorString()).toStdString());
  // The temporary file takes the mode of the file it replaces; narrow it before writing.
  if (owner_only && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw StateFileError(
        failure(QStringLiteral("cannot write"), path_, file.errorString()).toStdString());
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw StateFileError(
        failure(QStringLiteral("cannot write"), path_, file.errorString()).toStdString());
}

std::optional<QString> StateFile::keep_aside() const {
  if (!QFileInfo(path_).isFile()) return std::nullopt;  // nothing that could be copied
  QFile original(path_);
  if (!original.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray content = original.readAll();
  original.close();

  const QFileInfo info(path_);
  const QDir dir = info.dir();
  const QString prefix = info.fileName() + QStringLiteral(".unreadable-");
  for (const QString& name : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files)) {
    QFile earlier(dir.filePath(name));
    if (earlier.size() == content.size() && earlier.open(QIODevice::ReadOnly) &&
        earlier.readAll() == content) {
      // One an older version kept may be readable by others.
      earlier.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      return dir.filePath(name);
    }
  }
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString copy = dir.filePath(prefix + stamp);
  for (int n = 2; QFileInfo::exists(copy); ++n)
    copy = dir.filePath(prefix + stamp + QStringLiteral("-%1").arg(n));
  // The file may hold secrets (an older accounts file held passwords): the copy is for the
  // owner only, whoever could read the original.
  try {
    StateFile(copy).write(content, true);
  } catch (const StateFileError&) {
    return std::nullopt;
  }
  return copy;
}

QString StateFileProblem::text() const {
  QString t = file_name + QStringLiteral(": ") + description;
  if (kept_copy)
    t += QStringLiteral(" (a copy was kept as %1)").arg(QFileInfo(*kept_copy).fileName());
  return t;
}
