// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// Runs one piece of work per item (an account, a mailbox) on up to `width` threads at once and
// hands the results to the calling thread in item order, each as soon as it and every one
// before it are in. So a slow item holds back only the taking of later ones, not their work.
// At most `width` items are being worked on or wait to be taken at any time: their results
// are all that is held, and an item `width` places behind one that has not been taken waits
// for it.
template <typename Result>
class OrderedWork {
 public:
  using Work = std::function<Result(std::size_t index)>;                 // on a worker thread
  using Take = std::function<void(std::size_t index, Result&& result)>;  // on the caller's
  using GoOn = std::function<bool()>;  // any thread; false: start and take nothing more

  // Returns once every result was taken, or once `go_on` said no; in both cases only after
  // every work that had begun has ended. An exception that a work throws is thrown here in
  // its turn, after the results before it were taken. When no thread can be started, the
  // work runs here, one item after the other.
  static void run(std::size_t count, int width, const Work& work, const Take& take,
                  const GoOn& go_on = {}) {
    OrderedWork state(count, width < 1 ? 1 : std::size_t(width), work, go_on);
    state.start_workers();
    if (state.workers_.empty()) {
      for (std::size_t i = 0; i < count && state.going_on(); ++i) take(i, work(i));
      return;
    }
    for (std::size_t i = 0; i < count && state.going_on(); ++i) {
      std::optional<Result> result = state.next(i);
      if (!result) return;  // its work was not begun: the end came meanwhile
      take(i, std::move(*result));
      state.taken(i);
    }
  }

  ~OrderedWork() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

 private:
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    bool done = false;
  };

  OrderedWork(std::size_t count, std::size_t width, const Work& work, const GoOn& go_on)
      : count_(count), width_(width), work_(work), go_on_(go_on), slots_(count) {}

  bool going_on() const { return !go_on_ || go_on_(); }

  void start_workers() {
    const std::size_t threads = std::min(width_, count_);
    try {
      for (std::size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {  // fewer threads than wished for still do the work
    }
  }

  // A worker: takes the next item while the window has room, until none is left.
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] {
        return stopping_ || next_start_ >= count_ || next_start_ < next_take_ + width_;
      });
      if (stopping_ || next_start_ >= count_) return;
      const std::size_t i = next_start_++;
      lock.unlock();
      Slot slot;
      try {
        if (going_on()) slot.result.emplace(work_(i));
      } catch (...) {
        slot.error = std::current_exception();
      }
      slot.done = true;
      lock.lock();
      slots_[i] = std::move(slot);
      changed_.notify_all();
    }
  }

  // Waits for item `i`'s result; none when its work was not begun because `go_on` said no.
  std::optional<Result> next(std::size_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slots_[i].done; });
    Slot slot = std::move(slots_[i]);
    slots_[i] = Slot();
    lock.unlock();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(slot.result);
  }

  // Item `i` was taken: its place in the window is free.
  void taken(std::size_t i) {
    {
      std::lock_guard lock(mutex_);
      next_take_ = i + 1;
    }
    changed_.notify_all();
  }

  const std::size_t count_;
  const std::size_t width_;
  const Work& work_;
  const GoOn& go_on_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t next_start_ = 0;  // the first item no worker has begun
  std::size_t next_take_ = 0;   // the first item not yet taken
  bool stopping_ = false;
  std::vector<std::thread> workers_;  // last: they start once everything else is in place
};
