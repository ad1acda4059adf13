// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class UiTaskQueueCore;

// Runs tasks on the UI thread that any thread posts, each after a delay in milliseconds.
// Tasks run in order of due time, tasks due at the same time in posting order. They keep
// running while a modal dialog (a nested event loop) waits, also when a task itself opened
// that dialog.
class UiTaskQueue : public QObject {
  Q_OBJECT

 public:
  using Task = std::function<void()>;

  // A copyable handle for worker threads. Posting through it after the queue is gone does
  // nothing, so a worker never touches a destroyed window.
  class Poster {
   public:
    Poster() = default;
    void post(int delay_ms, Task task) const;
    // False once the queue is gone: a worker can stop early, nobody will see its results.
    bool active() const;
    explicit operator bool() const { return core_ != nullptr; }

   private:
    friend class UiTaskQueue;
    explicit Poster(std::shared_ptr<UiTaskQueueCore> core) : core_(std::move(core)) {}
    std::shared_ptr<UiTaskQueueCore> core_;
  };

  // Must be created on the UI thread.
  explicit UiTaskQueue(QObject* parent = nullptr);
  ~UiTaskQueue() override;

  void post(int delay_ms, Task task);
  Poster poster() const;

  // Number of tasks waiting (due or not).
  std::size_t pending() const;
  // When the task now running was due, in milliseconds on the steady clock, or -1 outside a
  // task: the time a timed change was meant for, however late a busy machine ran it.
  qint64 running_task_due_ms() const;

 private:
  friend class UiTaskQueueCore;
  void arm();      // schedules the timer for the earliest task; UI thread only
  void run_due();  // runs the tasks that are due

  std::shared_ptr<UiTaskQueueCore> core_;
  QTimer timer_;
  qint64 running_due_ms_ = -1;
};
