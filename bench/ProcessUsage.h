// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What this process uses, as Linux tells it: CPU time, memory, connections.
class ProcessUsage {
 public:
  // The CPU time of the whole process, user and system, in seconds.
  static double cpu_s();
  // The CPU time thread `tid` has run, in seconds (the scheduler's statistics).
  static double thread_cpu_s(const QString& tid);
  // The ids of the process's threads.
  static QStringList threads();
  // A field of /proc/self/status in MB ("VmRSS").
  static double status_mb(const QByteArray& field);
  // The heap in use, every arena, in MB.
  static double heap_mb();
  // The process's established TCP connections to `port` on this machine.
  static int established_to(quint16 port);
};
