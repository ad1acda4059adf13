// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of handing results from a worker thread to the UI thread: the UI task queue against
// Qt's own queued invocation (the baseline), for a burst of tasks posted at once, the way a
// check run posts its batches and flashes.
//   build/release/bench/bench_ui_task_queue
#include "UiTaskQueue.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QObject>
#include <thread>

namespace {

void drain_until(const int& done, int target) {
  while (done < target) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_QueuedInvocation(benchmark::State& state) {
  const int n = int(state.range(0));
  QObject receiver;
  for (auto _ : state) {
    int done = 0;
    std::thread worker([&] {
      for (int i = 0; i < n; ++i)
        QMetaObject::invokeMethod(
            &receiver, [&done] { ++done; }, Qt::QueuedConnection);
    });
    drain_until(done, n);
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_UiTaskQueue(benchmark::State& state) {
  const int n = int(state.range(0));
  UiTaskQueue queue;
  for (auto _ : state) {
    int done = 0;
    std::thread worker([&, poster = queue.poster()] {
      for (int i = 0; i < n; ++i) poster.post(0, [&done] { ++done; });
    });
    drain_until(done, n);
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_QueuedInvocation)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UiTaskQueue)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
