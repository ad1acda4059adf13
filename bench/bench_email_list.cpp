// SPDX-License-Identifier: GPL-3.0-or-later
// The message list with tens of thousands of rows, shown on screen (offscreen platform):
// adding a batch, one filter keystroke, deleting rows, finding a row by its item id, and the
// memory each row takes.
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_email_list
#include "ApplicationLook.h"
#include "EmailListGrid.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QApplication>
#include <memory>

namespace {

using Batch = std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>;

// Item ids run from E(first_id) to E(first_id + n - 1), while the texts depend on i alone, so two
// batches with different first ids hold the same texts under distinct ids. One row in three (i =
// 0, 3, 6...) is unread, and its marker and its tag set agree.
Batch batch(int n, int first_id = 1) {
  Batch rows;
  rows.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const int id = first_id + i;
    rows.emplace_back(
        EmailListRow{i % 3 ? QString() : QStringLiteral("🔵"),
                     QStringLiteral("user%1@example.test").arg(i % 7),
                     QStringLiteral("2026-12-15 08:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
                     QStringLiteral("Sender %1 <s%1@example.test>").arg(i),
                     QStringLiteral("Quarterly report number %1 with some words").arg(i)},
        QSet<QString>{i % 3 ? QStringLiteral("read") : QStringLiteral("unread")},
        QStringLiteral("E%1").arg(id));
  }
  return rows;
}

// Pending events are handled before the list is returned, so the work of first showing and filling
// it stays out of a caller's timed loop.
std::unique_ptr<EmailListGrid> shown_list(int rows) {
  auto list = std::make_unique<EmailListGrid>();
  list->resize(1500, 400);
  list->show();
  list->add_rows(batch(rows));
  QApplication::processEvents();
  return list;
}

// Heap bytes in use (freed memory the process keeps does not count).
double heap_in_use() { return double(mallinfo2().uordblks); }

// The rows are built once, before the loop, and clearing is not timed: a pass costs one insertion
// into an empty list plus the events that follow.
void BM_AddBatchOf10000(benchmark::State& state) {
  auto list = shown_list(0);
  const Batch rows = batch(10000);
  for (auto _ : state) {
    state.PauseTiming();
    list->clear();
    state.ResumeTiming();
    list->add_rows(rows);
    QApplication::processEvents();
  }
}

// One pass filters by all seven strings, so the reported time is for seven keystrokes; the items
// per second count single ones.
void BM_FilterKeystrokeOver50000(benchmark::State& state) {
  auto list = shown_list(50000);
  const QStringList typed = {"q", "qu", "qua", "quar", "report number 1", "report number 12", ""};
  for (auto _ : state) {
    for (const QString& q : typed) {
      list->filter_rows(q);
      QApplication::processEvents();
    }
  }
  state.SetItemsProcessed(state.iterations() * typed.size());
}

void BM_Delete1000Of50000(benchmark::State& state) {
  auto list = shown_list(50000);
  QSet<int> doomed;
  // Rows 0, 50, 100 up to 49950: the deletions are scattered over the whole list, not one block.
  for (int i = 0; i < 1000; ++i) doomed.insert(i * 50);
  for (auto _ : state) {
    list->delete_rows(doomed);
    QApplication::processEvents();
    state.PauseTiming();
    // Refilling brings the list back to 50000 rows, which keeps the row numbers in `doomed` in
    // range on the next pass. Ids from E100000 up stay clear of the first fill's E1 to E50000.
    list->add_rows(batch(1000, 100000));
    state.ResumeTiming();
  }
}

void BM_FindRowByMetaIn50000(benchmark::State& state) {
  auto list = shown_list(50000);
  // 7919 shares no factor with 50000, so the first 50000 lookups hit each id once, in scattered
  // order: E1, E7920, E15839...
  int i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        list->find_row_by_meta(QStringLiteral("E%1").arg(1 + (i++ * 7919) % 50000)));
}

void BM_MemoryPerRow(benchmark::State& state) {
  for (auto _ : state) {
    const double before = heap_in_use();
    auto list = shown_list(50000);
    // The batch that filled the list is already destroyed here, so its own vector is not counted.
    // The list object itself is, spread over the rows.
    state.counters["bytes_per_row"] = (heap_in_use() - before) / 50000;
  }
}

}  // namespace

BENCHMARK(BM_AddBatchOf10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystrokeOver50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete1000Of50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRowByMetaIn50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The platform is chosen when QApplication is constructed, so the default has to be set before
  // that; a value given by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  apply_application_look(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
