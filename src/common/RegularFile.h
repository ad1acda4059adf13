// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A regular file opened for reading, checked on the open descriptor, so that what is checked is
// what is read. Opening never blocks (a named pipe is refused, not waited on).
class RegularFile {
 public:
  enum class Trust {
    // The program's own files: a symbolic link is not followed, and the file must belong to
    // the user who runs the program (root can read anything, so permissions would prove
    // nothing). Another user who can write the directory could plant either.
    own_file,
    // A file the user picked: links are followed, any owner will do.
    any_file,
  };

  // Opens `path`; throws StateFileError "cannot read NAME: REASON".
  RegularFile(const QString& path, Trust trust);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // The whole content; throws StateFileError.
  QByteArray read_all();
  // Makes the file readable and writable by its owner alone; gives whether that worked.
  bool restrict_to_owner();

  // Why `path` is not a file of the user's own as `lstat` sees it ("it is a symbolic link",
  // "it is not a regular file", "it belongs to another user"); empty when it is one, or when
  // nothing is there (`*exists` then false).
  static QString why_not_own(const QString& path, bool* exists = nullptr);

 private:
  QString path_;
  int fd_ = -1;
};

// "cannot read NAME: REASON" / "cannot write NAME: REASON", NAME the file name alone.
QString file_failure(const char* what, const QString& path, const QString& reason);
// The system's words for an errno value, safe on any thread.
QString system_reason(int error);
