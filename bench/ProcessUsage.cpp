// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessUsage.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <set>

// Takes each figure afresh from /proc or the C library and keeps nothing between calls, so a
// caller measures a span by subtracting two readings. The names listed under /proc/self/task serve
// as the ids for per-thread times; a thread that has ended reads as 0.
double ProcessUsage::thread_cpu_s(const QString& tid) {
  QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  return stat.readAll().split(' ').first().toDouble() / 1e9;
}

QStringList ProcessUsage::threads() {
  return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

double ProcessUsage::cpu_s() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ProcessUsage::status_mb(const QByteArray& field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  // The colon stops a longer field name from matching; "VmRSS:   20480 kB" gives 20.0.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field + ':'))
      return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

double ProcessUsage::heap_mb() {
  const struct mallinfo2 info = mallinfo2();  // every arena
  // Blocks that malloc maps separately are missing from uordblks, so hblkhd adds them.
  return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

int ProcessUsage::established_to(quint16 port) {
  std::set<QByteArray> mine;  // the inodes of this process's sockets
  const QDir fds(QStringLiteral("/proc/self/fd"));
  // Socket links point to no real path, and QDir lists such links only with System.
  for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
    char buffer[64] = {};
    const ssize_t n =
        readlink(fds.filePath(fd).toLocal8Bit().constData(), buffer, sizeof(buffer) - 1);
    const QByteArray link(buffer, n > 0 ? n : 0);
    // "socket:[12345]" has 14 characters, so 5 are kept: 12345.
    if (link.startsWith("socket:[")) mine.insert(link.mid(8, link.size() - 9));
  }
  QFile tcp(QStringLiteral("/proc/net/tcp"));
  if (!tcp.open(QIODevice::ReadOnly)) return 0;
  int count = 0;
  // The table writes ports as four hex digits: 993 becomes ":03E1".
  const QByteArray wanted = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray& line : tcp.readAll().split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    // Fields 2, 3 and 9 are remote address, state (01 is established) and inode; the heading line
    // fails the state test.
    if (f.size() < 10 || !f[2].endsWith(wanted) || f[3] != "01") continue;
    // The table also lists other processes' sockets.
    if (mine.count(f[9])) ++count;
  }
  return count;
}
