// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Makes a fresh temporary directory the working directory for one test, the way the program
// keeps its state files in the working directory.
class TempWorkDir {
 public:
  TempWorkDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~TempWorkDir() { QDir::setCurrent(previous_); }
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;

  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  void write(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
  }
  QByteArray read(const QString& name) const {
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool exists(const QString& name) const { return QFile::exists(file(name)); }
  // Names in the directory that start with `prefix`.
  QStringList entries(const QString& prefix) const {
    return QDir(dir_.path()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
  }

 private:
  QString previous_;
  QTemporaryDir dir_;
};

// Reads a file of tests/golden.
inline QByteArray golden(const QString& name) {
  QFile f(QStringLiteral(CORVANTIS_GOLDEN_DIR "/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing golden file>");
}
