// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtomicFileWriter.h"

#include "RegularFile.h"
#include "StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason) {
  throw StateFileError(file_failure("cannot write", path, reason).toStdString());
}

// The temporary file, removed unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const QString& directory, const QString& name, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const QString suffix =
          QString::number(QRandomGenerator::system()->generate64(), 36).rightJustified(13, '0');
      path_ =
          QFile::encodeName(directory + QStringLiteral("/.") + name + QLatin1Char('.') + suffix);
      fd_ = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) error_ = errno;
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_ && error_ == 0) ::unlink(path_.constData());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  int open_error() const { return error_; }
  const QByteArray& path() const { return path_; }

  // Gives 0 or the errno of the failing step.
  int write_all(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
      const ssize_t wrote = ::write(fd_, data, std::size_t(left));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (wrote == 0) return ENOSPC;  // a write that takes nothing makes no progress
      data += wrote;
      left -= wrote;
    }
    return 0;
  }
  int sync_and_close() {
    // A write may be accepted into the page cache and fail only when it reaches the disk
    // (ENOSPC, EIO on a network or thin file system); fsync reports that. Without it, a power
    // cut soon after the rename could leave an empty file under the name.
    if (::fsync(fd_) != 0) return errno;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }
  void renamed() { renamed_ = true; }

 private:
  QByteArray path_;
  int fd_ = -1;
  int error_ = 0;
  bool renamed_ = false;
};

}  // namespace

void AtomicFileWriter::write(const QString& path, const QByteArray& bytes, bool owner_only) {
  const QFileInfo info(path);
  const QString directory = info.path();
  const QByteArray final_name = QFile::encodeName(path);

  bool exists = false;
  if (const QString why = RegularFile::why_not_own(path, &exists); !why.isEmpty()) fail(path, why);
  struct stat old {};
  const bool replaces = exists && ::lstat(final_name.constData(), &old) == 0;

  TemporaryFile temporary(directory, info.fileName(), owner_only ? 0600 : 0666);
  if (temporary.fd() < 0) fail(path, system_reason(temporary.open_error()));
  // As a replaced file had it (setuid and such bits are not carried over), or as the umask
  // makes a new one, but never writable by others: whoever may change the accounts file may
  // send the user's password to a server of theirs.
  if (!owner_only) {
    struct stat made {};
    if (::fstat(temporary.fd(), &made) != 0) fail(path, system_reason(errno));
    const mode_t mode = (replaces ? old.st_mode : made.st_mode) & 0777 & ~mode_t(S_IWGRP | S_IWOTH);
    if (::fchmod(temporary.fd(), mode) != 0) fail(path, system_reason(errno));
  }
  if (const int error = temporary.write_all(bytes)) fail(path, system_reason(error));
  if (const int error = temporary.sync_and_close()) fail(path, system_reason(error));

  // Once more just before the rename, which itself replaces a name and never follows a link
  // there: whatever was planted since the first look is refused rather than replaced.
  if (const QString why = RegularFile::why_not_own(path); !why.isEmpty()) fail(path, why);
  if (::rename(temporary.path().constData(), final_name.constData()) != 0)
    fail(path, system_reason(errno));
  temporary.renamed();

  // Makes the rename itself durable. The file is in place by now, so a directory that cannot
  // be synced (some file systems refuse) is no failure of the write.
  const int dir_fd =
      ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}
