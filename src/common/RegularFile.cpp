// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegularFile.h"

#include "StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <system_error>

namespace {

QString why_not_own(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return QStringLiteral("it is a symbolic link");
  if (!S_ISREG(st.st_mode)) return QStringLiteral("it is not a regular file");
  if (st.st_uid != geteuid())
    return QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid);
  return {};
}

}  // namespace

QString file_failure(const char* what, const QString& path, const QString& reason) {
  return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), QFileInfo(path).fileName(), reason);
}

QString system_reason(int error) {
  return QString::fromLocal8Bit(std::system_category().message(error));
}

QString RegularFile::why_not_own(const QString& path, bool* exists) {
  struct stat st {};
  const bool there = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
  if (exists) *exists = there;
  return there ? ::why_not_own(st) : QString();
}

RegularFile::RegularFile(const QString& path, Trust trust) : path_(path) {
  const auto fail = [&](const QString& reason) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw StateFileError(file_failure("cannot read", path_, reason).toStdString());
  };
  const QByteArray name = QFile::encodeName(path);
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (trust == Trust::own_file) {
    // Said precisely before the open: O_NOFOLLOW's ELOOP would only say "too many levels".
    if (const QString why = why_not_own(path); !why.isEmpty()) fail(why);
    flags |= O_NOFOLLOW;
  }
  fd_ = ::open(name.constData(), flags);
  if (fd_ < 0) fail(system_reason(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(system_reason(errno));
  // Checked again on what was opened: the name may have been replaced since the lstat.
  const QString why = ::why_not_own(st);
  if (trust == Trust::own_file ? !why.isEmpty() : !S_ISREG(st.st_mode))
    fail(trust == Trust::own_file ? why : QStringLiteral("it is not a regular file"));
  // A file every user may change is no more the user's own than another user's file: anyone
  // could have put another server in it. (Group write, which a umask of 002 gives, is taken
  // away by the next save.)
  if (trust == Trust::own_file && (st.st_mode & S_IWOTH))
    fail(QStringLiteral("every user may change it (mode %1)")
             .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0')));
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

QByteArray RegularFile::read_all() {
  QByteArray bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, qsizetype(got));
    } else if (got == 0) {
      return bytes;
    } else if (errno != EINTR) {
      throw StateFileError(file_failure("cannot read", path_, system_reason(errno)).toStdString());
    }
  }
}

bool RegularFile::restrict_to_owner() { return ::fchmod(fd_, S_IRUSR | S_IWUSR) == 0; }
