// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's content as one step that either reaches the disk whole or changes nothing.
// The bytes go to a new temporary file in the file's own directory (created exclusively, so
// nothing planted under its name is followed), every write is checked and the file synced to
// the disk before it is renamed over the old one; the directory is synced after. A write that
// did not reach the disk whole (a full disk) is a failure, and the old file stays as it was.
//
// The name is written only when nothing stands there or a regular file of the user's own does:
// a symbolic link there is never written through, nor replaced, and neither is another user's
// file (see RegularFile).
class AtomicFileWriter {
 public:
  // Throws StateFileError "cannot write NAME: REASON". `owner_only` makes the file readable
  // and writable by its owner alone from its first byte on; otherwise a new file gets the
  // usual mode (0666 less the umask) and a replaced one keeps its mode.
  static void write(const QString& path, const QByteArray& bytes, bool owner_only);
};
