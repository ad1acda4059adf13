// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateFile.h"

#include "AtomicFileWriter.h"
#include "RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

bool StateFile::exists() const {
  bool exists = false;
  RegularFile::why_not_own(path_, &exists);
  return exists;
}

QByteArray StateFile::read() const {
  return RegularFile(path_, RegularFile::Trust::own_file).read_all();
}

void StateFile::write(const QByteArray& bytes, bool owner_only) const {
  AtomicFileWriter::write(path_, bytes, owner_only);
}

std::optional<QString> StateFile::keep_aside() const {
  QByteArray content;
  try {
    content = read();
  } catch (const StateFileError&) {
    return std::nullopt;  // nothing that could be copied, or nothing of the user's own
  }

  const QFileInfo info(path_);
  const QDir dir = info.dir();
  const QString prefix = info.fileName() + QStringLiteral(".unreadable-");
  for (const QString& name : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files)) {
    try {
      RegularFile earlier(dir.filePath(name), RegularFile::Trust::own_file);
      if (earlier.read_all() == content) {
        // One an older version kept may be readable by others.
        earlier.restrict_to_owner();
        return dir.filePath(name);
      }
    } catch (const StateFileError&) {
      // A link or another user's file under such a name is none of the program's copies.
    }
  }
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString copy = dir.filePath(prefix + stamp);
  for (int n = 2; StateFile(copy).exists(); ++n)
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
