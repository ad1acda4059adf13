// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTaskQueue.h"

#include <QMetaObject>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

using Clock = std::chrono::steady_clock;

// The shared part: the waiting tasks, keyed by (due time, posting number). Workers hold it
// through Poster; the queue detaches itself from it when destroyed.
class UiTaskQueueCore {
 public:
  explicit UiTaskQueueCore(UiTaskQueue* owner) : owner_(owner) {}

  void post(int delay_ms, UiTaskQueue::Task task) {
    std::lock_guard lock(mutex_);
    if (!owner_) return;
    const auto due = Clock::now() + std::chrono::milliseconds(std::max(0, delay_ms));
    tasks_.emplace(Key{due, next_seq_++}, std::move(task));
    if (wake_posted_) return;  // the UI thread has not looked at the tasks since the last wake
    wake_posted_ = true;
    // The owner cannot be destroyed while the lock is held.
    QMetaObject::invokeMethod(
        owner_, [owner = owner_] { owner->arm(); }, Qt::QueuedConnection);
  }

  // Removes and returns the first task due by `now`, if any, and its due time.
  UiTaskQueue::Task take_due(Clock::time_point now, Clock::time_point& due) {
    std::lock_guard lock(mutex_);
    if (tasks_.empty() || tasks_.begin()->first.due > now) return {};
    due = tasks_.begin()->first.due;
    auto task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    return task;
  }

  // Time until the earliest task is due (zero when due now), or -1 when there is none. Later
  // posts wake the UI thread again.
  std::chrono::milliseconds wait_for_next(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    wake_posted_ = false;
    if (tasks_.empty()) return std::chrono::milliseconds(-1);
    const auto due = tasks_.begin()->first.due;
    if (due <= now) return std::chrono::milliseconds(0);
    // Round up so the timer never fires before the task is due.
    return std::chrono::ceil<std::chrono::milliseconds>(due - now);
  }

  bool attached() const {
    std::lock_guard lock(mutex_);
    return owner_ != nullptr;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  void detach() {
    std::map<Key, UiTaskQueue::Task> dropped;
    std::lock_guard lock(mutex_);
    owner_ = nullptr;
    dropped.swap(tasks_);  // destroyed after the lock is released
  }

 private:
  struct Key {
    Clock::time_point due;
    std::uint64_t seq;
    bool operator<(const Key& o) const { return std::tie(due, seq) < std::tie(o.due, o.seq); }
  };

  mutable std::mutex mutex_;
  UiTaskQueue* owner_;
  std::map<Key, UiTaskQueue::Task> tasks_;
  std::uint64_t next_seq_ = 0;
  bool wake_posted_ = false;
};

UiTaskQueue::UiTaskQueue(QObject* parent)
    : QObject(parent), core_(std::make_shared<UiTaskQueueCore>(this)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &UiTaskQueue::run_due);
}

UiTaskQueue::~UiTaskQueue() { core_->detach(); }

void UiTaskQueue::post(int delay_ms, Task task) { core_->post(delay_ms, std::move(task)); }

UiTaskQueue::Poster UiTaskQueue::poster() const { return Poster(core_); }

std::size_t UiTaskQueue::pending() const { return core_->size(); }

qint64 UiTaskQueue::running_task_due_ms() const { return running_due_ms_; }

bool UiTaskQueue::Poster::active() const { return core_ && core_->attached(); }

void UiTaskQueue::Poster::post(int delay_ms, Task task) const {
  if (core_) core_->post(delay_ms, std::move(task));
}

void UiTaskQueue::arm() {
  const auto wait = core_->wait_for_next(Clock::now());
  if (wait.count() < 0) {
    timer_.stop();
    return;
  }
  timer_.start(wait);
}

void UiTaskQueue::run_due() {
  // Armed before running: if a task opens a modal dialog, the dialog's event loop goes on
  // running the tasks behind it. A short time slice keeps the window responsive.
  arm();
  const auto slice_end = Clock::now() + std::chrono::milliseconds(5);
  Clock::time_point due;
  // A task may run a nested event loop that runs others: each sees its own due time.
  const qint64 outer_due_ms = running_due_ms_;
  while (Task task = core_->take_due(Clock::now(), due)) {
    running_due_ms_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count();
    // Each task stands by itself: one that fails keeps none behind it from running. Commands
    // report their own failures before they get here.
    try {
      task();
    } catch (const std::exception&) {
    }
    if (Clock::now() >= slice_end) break;
  }
  running_due_ms_ = outer_due_ms;
  arm();
}
