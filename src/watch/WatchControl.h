// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <mutex>

// What the UI thread asks of one watched folder's thread: to stop, or to connect again at once.
// The thread looks between its waits; a wait on the control itself ends at the request.
class WatchControl {
 public:
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
  }
  void reconnect() {
    {
      const std::lock_guard lock(mutex_);
      reconnect_ = true;
    }
    woken_.notify_all();
  }
  bool stopping() const {
    const std::lock_guard lock(mutex_);
    return stop_;
  }
  // Whether a reconnection was asked for since the last call.
  bool take_reconnect() {
    const std::lock_guard lock(mutex_);
    return std::exchange(reconnect_, false);
  }
  // Waits up to `ms` milliseconds; ends early when a stop or a reconnection is asked for.
  void wait(int ms) {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_ || reconnect_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  bool stop_ = false;
  bool reconnect_ = false;
};
