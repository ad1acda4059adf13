// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <stdexcept>

// A host name that could not be looked up in time, or not at all.
class HostLookupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Looks a host name up within a time limit. A socket given a name looks it up itself, blocking
// without any limit; a connection that must give up in time connects to the addresses instead.
class HostLookup {
 public:
  // The addresses of `host`; an address literal gives itself. Runs a local event loop on the
  // calling thread. Throws HostLookupError.
  static QList<QHostAddress> resolve(const QString& host, int timeout_ms);
};
