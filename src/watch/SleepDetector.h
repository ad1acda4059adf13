// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Tells when the machine woke from sleep: the wall clock runs on through a suspend, the
// monotonic clock does not, so the wall clock jumps ahead of it. Connections made before the
// sleep have likely died without a word.
class SleepDetector : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<qint64()>;  // milliseconds
  struct Clocks {
    Clock wall;
    Clock monotonic;
  };
  // A jump this far ahead counts as a sleep; a clock set forward by hand counts too, which
  // costs only a reconnection.
  static constexpr qint64 JUMP_MS = 30000;
  static constexpr int CHECK_MS = 10000;

  // `woke` runs on this thread after each sleep. Empty clocks are the system's.
  explicit SleepDetector(std::function<void()> woke, Clocks clocks = {}, QObject* parent = nullptr);

  // Compares the clocks now (the timer does it every CHECK_MS).
  void check();

 private:
  std::function<void()> woke_;
  Clocks clocks_;
  qint64 last_wall_ = 0;
  qint64 last_monotonic_ = 0;
  QTimer timer_;
};
