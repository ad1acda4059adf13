// SPDX-License-Identifier: GPL-3.0-or-later
// The response parser against a baseline of the same run: copying the same bytes in the same
// pieces into one buffer of the right size, the least any reader does.
// - A FETCH answer carrying one message of 2, 8 and 32 MB, in 16 KB pieces as the socket hands
//   them over: the message is copied once, so the time follows its size.
// - One response of 10,000 and 100,000 pieces ("{0}" literals, each with its line end), fed a
//   piece at a time: a piece costs the same however many came before it.
//   build/release/bench/bench_imap_responses
#include "ImapResponseParser.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr qsizetype PIECE = 16384;

// The whole answer, cut into the pieces it arrives in.
struct Answer {
  std::vector<QByteArray> pieces;
  qsizetype bytes = 0;
};

Answer fetch_of_one_message(qsizetype megabytes) {
  const QByteArray message = QByteArray("Lorem ipsum dolor sit amet, consectetur adipisci\r\n")
                                 .repeated(megabytes * (1 << 20) / 50);
  const QByteArray bytes = "* 1 FETCH (BODY[] {" + QByteArray::number(message.size()) + "}\r\n" +
                           message + ")\r\nA0001 OK done\r\n";
  Answer answer;
  for (qsizetype pos = 0; pos < bytes.size(); pos += PIECE)
    answer.pieces.push_back(bytes.mid(pos, PIECE));
  answer.bytes = bytes.size();
  return answer;
}

Answer response_of_pieces(qsizetype count) {
  Answer answer;
  answer.pieces.push_back("* OK {0}\r\n");
  for (qsizetype i = 1; i < count; ++i) answer.pieces.push_back(" {0}\r\n");
  answer.pieces.push_back(" done\r\nA0001 OK done\r\n");
  for (const QByteArray& p : answer.pieces) answer.bytes += p.size();
  return answer;
}

// Feeds every piece, as a copy of its own as a socket read gives, taking responses as they come.
void parse(benchmark::State& state, const Answer& answer, const ImapResponseLimits& limits) {
  for (auto _ : state) {
    ImapResponseParser parser(limits);
    int responses = 0;
    for (const QByteArray& piece : answer.pieces) {
      parser.feed(QByteArray(piece.constData(), piece.size()));
      while (auto r = parser.next()) {
        benchmark::DoNotOptimize(r->literals.data());
        ++responses;
      }
    }
    if (responses != 2) state.SkipWithError("the answer did not parse");
  }
  state.SetBytesProcessed(state.iterations() * answer.bytes);
}

// The baseline: the same pieces, each copied as a socket read gives, appended to one buffer
// of the right size: every byte copied once after its read.
void copy(benchmark::State& state, const Answer& answer) {
  for (auto _ : state) {
    QByteArray all;
    all.reserve(answer.bytes);
    for (const QByteArray& piece : answer.pieces)
      all.append(QByteArray(piece.constData(), piece.size()));
    benchmark::DoNotOptimize(all.data());
  }
  state.SetBytesProcessed(state.iterations() * answer.bytes);
}

void BM_FetchOfOneMessage(benchmark::State& state) {
  parse(state, fetch_of_one_message(state.range(0)), {});
}

void BM_CopyFetchOfOneMessage(benchmark::State& state) {
  copy(state, fetch_of_one_message(state.range(0)));
}

void BM_ResponseOfManyPieces(benchmark::State& state) {
  // Room for every piece: here the cost is measured, not the limit.
  parse(state, response_of_pieces(state.range(0)), {.max_literals = 1 << 20});
}

void BM_CopyResponseOfManyPieces(benchmark::State& state) {
  copy(state, response_of_pieces(state.range(0)));
}

// Collects each run's mean time for the summary of ratios.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const auto slash = name.find('/');
      if (run.run_type != Run::RT_Iteration || slash == std::string::npos || run.iterations == 0)
        continue;
      times_[name.substr(0, slash)][std::stoll(name.substr(slash + 1))] =
          run.real_accumulated_time / double(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print() const {
    row("FetchOfOneMessage", "MB", 2);
    row("ResponseOfManyPieces", "pieces", 10000);
  }

 private:
  void row(const std::string& name, const char* unit, qsizetype base) const {
    const auto parsed = times_.find("BM_" + name);
    const auto copied = times_.find("BM_Copy" + name);
    if (parsed == times_.end() || copied == times_.end() || !parsed->second.count(base)) return;
    std::printf("\n%s: parser against copying the same pieces, and against the smallest size\n",
                name.c_str());
    std::printf("%10s %8s %10s %8s %12s\n", unit, "ms", "copy ms", "x copy", "x smallest");
    for (const auto& [size, s] : parsed->second) {
      const auto c = copied->second.find(size);
      if (c == copied->second.end()) continue;
      std::printf("%10lld %8.2f %10.2f %8.2f %8.2f for %.0fx\n", static_cast<long long>(size),
                  s * 1e3, c->second * 1e3, s / c->second, s / parsed->second.at(base),
                  double(size) / double(base));
    }
  }

  std::map<std::string, std::map<qsizetype, double>> times_;
};

}  // namespace

BENCHMARK(BM_FetchOfOneMessage)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFetchOfOneMessage)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponseOfManyPieces)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyResponseOfManyPieces)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();
  summary.print();
  return 0;
}
