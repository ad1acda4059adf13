// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EmailRecord.h"

#include <QString>
#include <vector>

// The UI side of the watched folders. Every call arrives on the UI thread and names the watch
// it comes from, which may have been stopped since.
class WatchReceiver {
 public:
  virtual ~WatchReceiver() = default;
  // The folder is open and watched: what arrives from now on is posted.
  virtual void watch_opened(quint64 watch) = 0;
  // Messages that arrived in the folder, newest first, `folder` set; `account` and the rest
  // are the UI's to complete.
  virtual void watch_arrivals(quint64 watch, const std::vector<EmailRecord>& records) = 0;
  // The connection was lost; the watch tries again in `retry_s` seconds.
  virtual void watch_lost(quint64 watch, const QString& error, int retry_s) = 0;
  // There is nothing to watch (no spam folder): the watch has ended; a later start probes again.
  virtual void watch_ended(quint64 watch) = 0;
  // The server refused the login: the watch has ended.
  virtual void watch_refused(quint64 watch, const QString& error) = 0;
};
