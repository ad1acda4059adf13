// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTaskQueue.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Post {
  int delay_ms;
  std::string name;
};

// Posts the whole list before any task can run, then waits, so the result shows the queue's
// ordering rather than the timing of the posts. A timeout is reported with EXPECT because ASSERT
// cannot be used in a function that returns a value; the caller then compares an incomplete list.
std::vector<std::string> run_posts(const std::vector<Post>& posts) {
  UiTaskQueue queue;
  std::vector<std::string> ran;
  for (const auto& p : posts)
    queue.post(p.delay_ms, [&ran, name = p.name] { ran.push_back(name); });
  EXPECT_TRUE(wait_until([&] { return ran.size() == posts.size(); }));
  return ran;
}

}  // namespace

TEST(UiTaskQueue, RunsByDueTimeThenPostingOrder) {
  struct Case {
    const char* what;
    std::vector<Post> posts;
    std::vector<std::string> order;
  };
  // In the mixed case d is due at 0 ms, b at 20, and a and c both at 40, where a goes first
  // because it was posted first: d, b, a, c.
  const Case cases[] = {
      {"equal delays keep posting order", {{0, "a"}, {0, "b"}, {0, "c"}}, {"a", "b", "c"}},
      {"shorter delay first", {{60, "slow"}, {0, "fast"}}, {"fast", "slow"}},
      {"mixed", {{40, "a"}, {20, "b"}, {40, "c"}, {0, "d"}}, {"d", "b", "a", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_posts(c.posts), c.order) << c.what;
}

TEST(UiTaskQueue, RunsTasksOfAnotherThreadOnTheUiThreadInTheirOrder) {
  UiTaskQueue queue;
  const QThread* ui_thread = QThread::currentThread();
  std::vector<int> ran;
  bool all_on_ui_thread = true;
  constexpr int N = 200;
  // The worker gets a poster, not the queue itself. The results need no lock because the tasks,
  // and the checks on them, are expected to run on this thread while the worker only posts.
  std::thread worker([poster = queue.poster(), &ran, &all_on_ui_thread, ui_thread] {
    for (int i = 0; i < N; ++i)
      poster.post(0, [i, &ran, &all_on_ui_thread, ui_thread] {
        // Once false, the flag stays false, so a single task on the wrong thread fails the test.
        all_on_ui_thread = all_on_ui_thread && QThread::currentThread() == ui_thread;
        ran.push_back(i);
      });
  });
  ASSERT_TRUE(wait_until([&] { return ran.size() == N; }));
  worker.join();
  EXPECT_TRUE(all_on_ui_thread);
  for (int i = 0; i < N; ++i) ASSERT_EQ(ran[i], i);
}

// A task that opens a message box does not stop the queue: the tasks behind it run while the
// box waits, and one of them closes it.
TEST(UiTaskQueue, KeepsRunningWhileAMessageBoxWaits) {
  UiTaskQueue queue;
  std::vector<std::string> ran;
  bool box_open = false;
  // This task stays inside exec() until the box closes. The later tasks must therefore run from
  // the box's own nested event loop, while this one is still unfinished.
  queue.post(0, [&] {
    box_open = true;
    QMessageBox box(QMessageBox::Information, QStringLiteral("New mail"), QStringLiteral("3 new"));
    // Fires only once exec() is processing events, so its entry proves that the box's loop was
    // running.
    QTimer::singleShot(0, &box, [&] { ran.push_back("box shown"); });
    box.exec();
    box_open = false;
    ran.push_back("box closed");
  });
  queue.post(30, [&] { ran.push_back(box_open ? "ran behind the box" : "ran after the box"); });
  // Due 10 ms after the task that looks at box_open, so that one still finds the box open. Without
  // this close, exec() would not return.
  queue.post(40, [&] {
    if (auto* modal = QApplication::activeModalWidget()) modal->close();
  });
  ASSERT_TRUE(wait_until([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"box shown", "ran behind the box", "box closed"}));
}

TEST(UiTaskQueue, PostingAfterTheQueueIsGoneDoesNothing) {
  UiTaskQueue::Poster poster;
  bool ran = false;
  {
    UiTaskQueue queue;
    poster = queue.poster();
    EXPECT_TRUE(poster.active());
    poster.post(50, [&] { ran = true; });  // dropped with the queue
  }
  EXPECT_FALSE(poster.active());
  EXPECT_FALSE(UiTaskQueue::Poster().active());
  // Joined at once, so the other thread is finished with ran before it is read below.
  std::thread([&] { poster.post(0, [&] { ran = true; }); }).join();
  QCoreApplication::processEvents();
  // Longer than the 50 ms delay of the dropped task: had it survived the queue, it would be due by
  // the second round of events.
  QThread::msleep(80);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(UiTaskQueue, DelayedTaskWaitsForItsTime) {
  UiTaskQueue queue;
  QElapsedTimer clock;
  clock.start();
  std::optional<qint64> ran_after;
  // The clock starts before the post, so a correct run cannot measure less than the delay. A
  // coarse Qt timer may fire 5% early, here at 114 ms, which the check below would catch.
  queue.post(120, [&] { ran_after = clock.elapsed(); });
  ASSERT_TRUE(wait_until([&] { return ran_after.has_value(); }));
  EXPECT_GE(*ran_after, 120);
}

TEST(UiTaskQueue, ATaskThatFailsKeepsTheOthersRunning) {
  UiTaskQueue queue;
  std::vector<std::string> ran;
  queue.post(0, [&] { ran.push_back("before"); });
  queue.post(0, [] { throw std::runtime_error("save failed"); });
  queue.post(0, [&] { ran.push_back("after"); });
  // Waits for two entries, not three: the failing task records nothing.
  ASSERT_TRUE(wait_until([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "after"}));
}
