// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>
#include <optional>

// One program per working directory: two would overwrite each other's accounts file, secret
// store entries and seen store. The lock is a file in the directory, held while this object
// lives; a lock left by a program that crashed is taken over (its process is gone).
class WorkingDirectoryLock {
 public:
  static const QString FILE_NAME;

  // Takes the lock in `directory`. Gives the text to show when another program holds it, or
  // when the lock file is a symbolic link or another user's; a directory where no lock can be
  // made (read-only) is no reason to stop, and gives none.
  std::optional<QString> take(const QString& directory);
  // Removes the lock file; the program ends without running destructors.
  void release() { lock_.reset(); }

 private:
  std::unique_ptr<QLockFile> lock_;
};
