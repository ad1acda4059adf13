// SPDX-License-Identifier: GPL-3.0-or-later
#include "SleepDetector.h"

#include <QDateTime>
#include <chrono>

SleepDetector::SleepDetector(std::function<void()> woke, Clocks clocks, QObject* parent)
    : QObject(parent), woke_(std::move(woke)), clocks_(std::move(clocks)) {
  if (!clocks_.wall) clocks_.wall = [] { return QDateTime::currentMSecsSinceEpoch(); };
  if (!clocks_.monotonic)
    clocks_.monotonic = [] {
      return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
    };
  last_wall_ = clocks_.wall();
  last_monotonic_ = clocks_.monotonic();
  timer_.setInterval(CHECK_MS);
  timer_.setTimerType(Qt::VeryCoarseTimer);
  connect(&timer_, &QTimer::timeout, this, &SleepDetector::check);
  timer_.start();
}

void SleepDetector::check() {
  const qint64 wall = clocks_.wall();
  const qint64 monotonic = clocks_.monotonic();
  const qint64 ahead = (wall - last_wall_) - (monotonic - last_monotonic_);
  last_wall_ = wall;
  last_monotonic_ = monotonic;
  if (ahead > JUMP_MS && woke_) woke_();
}
