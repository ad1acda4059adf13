// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// Runs the event loop until `done()` holds or `timeout_ms` passes; returns whether it held. The
// default limit is generous: under a loaded CI the event may be seconds late, and a wait that
// holds returns at once.
template <typename Predicate>
bool wait_until(Predicate done, int timeout_ms = 60000) {
  QDeadlineTimer deadline(timeout_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}
