// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CredentialStore.h"

#include <QHash>
#include <QPair>
#include <QSet>

// A credential store in memory, for tests. It keeps records the way the desktop's store does,
// and can play an unreachable store and entries that stay locked (every unlock is refused, as
// a dismissed question would be).
class MemoryCredentialStore : public CredentialStore {
 public:
  void write(const QString& service, const QString& user, const QString& secret,
             const QString& directory) override;
  std::optional<StoredCredential> read(const QString& service, const QString& user,
                                       Unlock unlock) override;
  void record_use(const QString& service, const QString& user, const QString& directory) override;
  void release(const QString& service, const QString& user, const QString& directory) override;

  // Makes an entry as another tool would, with no record unless `directories` are given.
  void put(const QString& service, const QString& user, const QString& secret,
           const QStringList& directories = {});
  void set_reachable(bool reachable) { reachable_ = reachable; }
  void set_locked(const QString& service, const QString& user, bool locked);
  int writes() const { return writes_; }
  int reads() const { return reads_; }
  int unlock_requests() const { return unlock_requests_; }
  // The secrets, by (service, user name).
  QHash<QPair<QString, QString>, QString> entries() const;
  // The entry's record, sorted; empty without one (or without the entry).
  QStringList directories(const QString& service, const QString& user) const;

 private:
  struct Entry {
    QString secret;
    QSet<QString> directories;
    bool locked = false;
  };
  void check_reachable() const;
  // Throws when the entry stays locked, after a refused unlock if asking is allowed.
  void check_unlocked(const Entry& entry, Unlock unlock);

  QHash<QPair<QString, QString>, Entry> entries_;
  bool reachable_ = true;
  int writes_ = 0;
  int reads_ = 0;
  int unlock_requests_ = 0;
};
