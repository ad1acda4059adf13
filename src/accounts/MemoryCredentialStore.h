// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CredentialStore.h"

#include <QHash>
#include <QPair>

// A credential store in memory, for tests; it can play an unreachable store.
class MemoryCredentialStore : public CredentialStore {
 public:
  void write(const QString& service, const QString& user, const QString& secret) override;
  std::optional<QString> read(const QString& service, const QString& user) override;
  void remove(const QString& service, const QString& user) override;

  // Works from the next call on and leaves entries and counts as they are.
  void set_reachable(bool reachable) { reachable_ = reachable; }
  // Includes the calls that threw.
  int writes() const { return writes_; }
  int reads() const { return reads_; }
  // Refers to the live hash, so later writes and removals show through it; looking here raises no
  // count and works while unreachable.
  const QHash<QPair<QString, QString>, QString>& entries() const { return entries_; }

 private:
  QHash<QPair<QString, QString>, QString> entries_;
  bool reachable_ = true;
  int writes_ = 0;
  int reads_ = 0;
};
