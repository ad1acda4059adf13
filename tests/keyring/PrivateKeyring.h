// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus and a gnome-keyring of the test's own, with a stand-in for the desktop's unlock
// prompter that takes every question and never answers it. For tests that lock the default
// collection or leave a question open, which the shared test keyring must not see: tests beside
// them use it. libsecret keeps its first bus for the life of the process, so the keyring is
// started before anything in the process uses the secret service, and a process has one.
class PrivateKeyring {
 public:
  // Starts the three and points the process's session bus at them. Throws std::runtime_error.
  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Why it cannot run here (a program missing), or empty.
  static QString unavailable();

  // The default collection, by the Secret Service's `Lock` and the master password.
  void lock_default();
  void unlock_default();

 private:
  void start(QProcess& process, const QString& program, const QStringList& arguments);
  QTemporaryDir dir_;
  QProcess bus_, keyring_, prompter_;
};
