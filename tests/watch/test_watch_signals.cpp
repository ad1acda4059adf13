// SPDX-License-Identifier: GPL-3.0-or-later
// What tells the watches to connect again at once: the wall clock jumping ahead of the
// monotonic one (the machine slept), and the network coming back.
#include "NetworkReturn.h"
#include "SleepDetector.h"

#include <gtest/gtest.h>

TEST(SleepDetector, OnlyAWallClockJumpAheadOfTheMonotonicOneIsASleep) {
  const struct {
    const char* name;
    qint64 wall_step, monotonic_step;
    bool woke;
  } CASES[] = {
      {"both clocks go on together", 10000, 10000, false},
      {"a late timer on a busy machine", 45000, 45000, false},
      {"an hour asleep", 3600 * 1000 + 10000, 10000, true},
      {"just past the threshold", SleepDetector::JUMP_MS + 10001, 10000, true},
      {"within the threshold (a clock corrected)", SleepDetector::JUMP_MS + 10000, 10000, false},
      {"the wall clock set back", 10000 - 3600 * 1000, 10000, false},
  };
  for (const auto& c : CASES) {
    qint64 wall = 1'700'000'000'000, monotonic = 5000;
    int woke = 0;
    SleepDetector detector([&] { ++woke; }, {[&] { return wall; }, [&] { return monotonic; }});
    wall += c.wall_step;
    monotonic += c.monotonic_step;
    detector.check();
    EXPECT_EQ(woke, c.woke ? 1 : 0) << c.name;
    // The next check measures from this one: a sleep is told once.
    wall += 10000;
    monotonic += 10000;
    detector.check();
    EXPECT_EQ(woke, c.woke ? 1 : 0) << c.name;
  }
}

TEST(NetworkReturn, TellsOnlyWhenTheNetworkComesBack) {
  using R = QNetworkInformation::Reachability;
  int back = 0;
  NetworkReturn network([&] { ++back; }, /*use_desktop=*/false);
  network.reachability_changed(R::Online);  // online from the start: nothing came back
  EXPECT_EQ(back, 0);
  network.reachability_changed(R::Disconnected);
  network.reachability_changed(R::Local);
  EXPECT_EQ(back, 0);
  network.reachability_changed(R::Online);
  EXPECT_EQ(back, 1);
  network.reachability_changed(R::Online);
  EXPECT_EQ(back, 1);
  network.reachability_changed(R::Unknown);
  network.reachability_changed(R::Online);
  EXPECT_EQ(back, 2);
}
