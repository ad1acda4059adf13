// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

class StateFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  QString text() const { return QString::fromStdString(what()); }
};

// Reading and writing one of the program's state files in the working directory.
class StateFile {
 public:
  explicit StateFile(QString path) : path_(std::move(path)) {}

  const QString& path() const { return path_; }
  // Whether anything stands under the name: a regular file or not, a link (also one that
  // leads nowhere) included. Whatever it is, it is no first start.
  bool exists() const;

  // The whole content. Throws StateFileError when the file cannot be read, is not a regular
  // file, is a symbolic link or belongs to another user (see RegularFile): a file planted by
  // someone else is not taken for the user's own.
  QByteArray read() const;

  // Replaces the content as one step that reaches the disk whole or leaves the old file as it
  // was (AtomicFileWriter): never through a symbolic link, nor over another user's file.
  // Throws StateFileError describing the failure. `owner_only` makes the file readable and
  // writable by its owner alone, from its first byte on, also when it replaces a file others
  // could read.
  void write(const QByteArray& bytes, bool owner_only = false) const;

  // Copies a file that could not be used to "<name>.unreadable-YYYYmmdd-HHMMSS" beside it,
  // unless an identical copy is already there. Gives the copy's name, or none when there was
  // nothing to copy (a link or another user's file is not read) or the copy failed.
  std::optional<QString> keep_aside() const;

 private:
  QString path_;
};

// Why a state file could not be used, and where a copy of it was kept.
struct StateFileProblem {
  QString file_name;
  QString description;
  std::optional<QString> kept_copy;

  // "seen_emails.json: <description> (kept as <copy>)"
  QString text() const;
};
