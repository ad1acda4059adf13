// SPDX-License-Identifier: GPL-3.0-or-later
// The accounts grid with many rows: inserting at the top, deleting, and filtering as the user
// types into the search box, shown on screen (offscreen platform). Each figure at 2,000 rows
// is compared with the same step at 200 rows, measured in the same run.
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_accounts_grid
#include "ApplicationLook.h"
#include "ExcelGrid.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <memory>

namespace {

std::unique_ptr<ExcelGrid> grid_with(int rows) {
  auto grid = std::make_unique<ExcelGrid>();
  grid->resize(1500, 260);
  std::vector<Account> accounts;
  for (int i = 0; i < rows; ++i) {
    Account a = DEFAULTS;
    a.email = QStringLiteral("user%1@example.test").arg(i);
    a.password = QStringLiteral("secret-%1").arg(i);
    accounts.push_back(a);
  }
  grid->load_accounts(accounts);
  grid->show();
  QApplication::processEvents();
  return grid;
}

void BM_InsertAtTopThenDelete(benchmark::State& state) {
  auto grid = grid_with(int(state.range(0)));
  for (auto _ : state) {
    grid->add_row(std::nullopt, true);
    QApplication::processEvents();
    grid->delete_row(0);
    QApplication::processEvents();
  }
}

void BM_FilterWhileTyping(benchmark::State& state) {
  auto grid = grid_with(int(state.range(0)));
  const QStringList typed = {"u", "us", "use", "user", "user1", "user12", "user1", "user", ""};
  for (auto _ : state) {
    for (const QString& query : typed) {
      grid->filter_rows(query);
      QApplication::processEvents();
    }
  }
  state.SetItemsProcessed(state.iterations() * typed.size());
}

void BM_GetAllAccounts(benchmark::State& state) {
  auto grid = grid_with(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(grid->get_all_accounts());
}

}  // namespace

BENCHMARK(BM_InsertAtTopThenDelete)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterWhileTyping)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAllAccounts)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  apply_application_look(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
