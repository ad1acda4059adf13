// SPDX-License-Identifier: GPL-3.0-or-later
// Work per item on several threads, results taken in item order.
#include "OrderedWork.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Items that finish only when the test says so.
class Gates {
 public:
  void open(std::size_t i) {
    {
      std::lock_guard lock(mutex_);
      open_.insert(i);
    }
    changed_.notify_all();
  }
  // Waits for gate `i`; false when it stayed shut (the work was never let run beside others).
  bool pass(std::size_t i) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return open_.count(i) > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::size_t> open_;
};

}  // namespace

// The last item finishes first and lets the one before it go, and so on: only work running
// side by side gets through, and the results still come in item order.
TEST(OrderedWork, ResultsFinishingInReverseAreTakenInOrder) {
  constexpr std::size_t N = 5;
  Gates gates;
  gates.open(N - 1);
  std::mutex mutex;
  std::vector<std::size_t> finished, taken;
  OrderedWork<std::size_t>::run(
      N, int(N),
      [&](std::size_t i) {
        EXPECT_TRUE(gates.pass(i)) << "item " << i << " waited for one that never ran";
        {
          std::lock_guard lock(mutex);
          finished.push_back(i);
        }
        if (i > 0) gates.open(i - 1);
        return i * 10;
      },
      [&](std::size_t i, std::size_t&& result) {
        EXPECT_EQ(result, i * 10);
        taken.push_back(i);
      });
  EXPECT_EQ(finished, (std::vector<std::size_t>{4, 3, 2, 1, 0}));
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// With room for 2, an item starts only when it is fewer than 2 places behind the first item not
// yet taken, however quickly the others finish: a slow first item holds at most 2 results.
TEST(OrderedWork, AtMostWidthItemsAreWorkedOnOrWaitToBeTaken) {
  constexpr std::size_t N = 6;
  constexpr int WIDTH = 2;
  Gates gates;
  for (std::size_t i = 1; i < N; ++i) gates.open(i);
  std::mutex mutex;
  std::size_t taken = 0;
  std::vector<std::size_t> started;
  OrderedWork<int>::run(
      N, WIDTH,
      [&](std::size_t i) {
        {
          std::lock_guard lock(mutex);
          EXPECT_LT(i, taken + WIDTH) << "item " << i << " started with " << taken << " taken";
          started.push_back(i);
          // The first item finishes once the second is done and waits to be taken.
          if (i == 1) gates.open(0);
        }
        EXPECT_TRUE(gates.pass(i));
        return 0;
      },
      [&](std::size_t, int&&) {
        std::lock_guard lock(mutex);
        ++taken;
      });
  EXPECT_EQ(taken, N);
  EXPECT_EQ(started.size(), N);
}

// A failing item's exception reaches the caller in its turn, after the items before it were
// taken; nothing after it is taken, and every thread has ended when run() returns.
TEST(OrderedWork, AnExceptionIsThrownInItsTurn) {
  std::vector<std::size_t> taken;
  EXPECT_THROW(OrderedWork<int>::run(
                   4, 4,
                   [](std::size_t i) {
                     if (i == 2) throw std::runtime_error("item 2 failed");
                     return int(i);
                   },
                   [&](std::size_t i, int&&) { taken.push_back(i); }),
               std::runtime_error);
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1}));
}

// Once `go_on` says no, nothing more is started or taken.
TEST(OrderedWork, StopsWhenToldNotToGoOn) {
  std::atomic<bool> go_on = true;
  std::atomic<int> worked = 0;
  std::vector<std::size_t> taken;
  OrderedWork<int>::run(
      20, 2,
      [&](std::size_t) {
        ++worked;
        return 0;
      },
      [&](std::size_t i, int&&) {
        taken.push_back(i);
        go_on = false;
      },
      [&] { return go_on.load(); });
  EXPECT_EQ(taken, std::vector<std::size_t>{0});
  // The first item's place freed one more start at most, beside the second item.
  EXPECT_LE(worked.load(), 3);
}
