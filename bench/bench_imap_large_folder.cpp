// SPDX-License-Identifier: GPL-3.0-or-later
// The last-10 check of one folder of 10,000, 100,000 and 1,000,000 messages against a scripted
// server that announces the folder's size at SELECT, lists every number in one SEARCH answer
// and serves 10 small messages: how the client's time and peak heap grow with the folder size,
// as ratios against the 10,000 case of the same run. The server runs on a thread of its own;
// CPU time and heap are the client's thread's alone. Needs the test CA:
//   scripts/testenv build/release/bench/bench_imap_large_folder
// Also: the response parser taking a SEARCH answer of 1,000,000 numbers in 16 KB pieces,
// against reading every byte once.
#include "ImapResponseParser.h"
#include "MailboxReader.h"
#include "ScriptedServer.h"
#include "ThreadHeap.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace {

// Serves as both the count asked of the reader and the number of FETCH exchanges scripted, so the
// two can't drift apart. No folder size below it may be used, because folder_script counts down
// from the last message.
constexpr int NEWEST = 10;

// Gives the line without its line end: the two parser benchmarks append one themselves, while the
// script takes the bare line like its other server lines.
QByteArray search_line(quint32 messages) {
  QByteArray line = "* SEARCH";
  // Eight bytes a number cover a space and seven digits, enough up to 9,999,999, and the 16 cover
  // the opening word. The line is therefore built without growing its buffer.
  line.reserve(qsizetype(messages) * 8 + 16);
  for (quint32 n = 1; n <= messages; ++n) line += ' ' + QByteArray::number(n);
  return line;
}

// The whole conversation of one check; FETCH commands arrive pipelined, answers follow.
QStringList folder_script(quint32 messages) {
  const QString n = QString::number(messages);
  // The tags and commands are fixed text, so a change in what the client sends, or in which order,
  // needs the same change here. The two unseen numbers lie among the newest ten: 9997 and 10000 in
  // a folder of 10,000.
  QStringList script = {"S: * OK ready",
                        "C: A0001 CAPABILITY",
                        "S: * CAPABILITY IMAP4rev1",
                        "S: A0001 OK",
                        "C: A0002 LOGIN bench@x \"secret\"",
                        "S: A0002 OK",
                        "C: A0003 SELECT INBOX",
                        "S: * " + n + " EXISTS",
                        "S: A0003 OK [READ-WRITE] selected",
                        "C: A0004 SEARCH ALL",
                        "S: " + QString::fromLatin1(search_line(messages)),
                        "S: A0004 OK",
                        "C: A0005 SEARCH UNSEEN",
                        QStringLiteral("S: * SEARCH %1 %2").arg(messages - 3).arg(messages),
                        "S: A0005 OK"};
  // A0001 to A0005 are used up above, so the ten FETCH commands get A0006 to A0015 and LOGOUT gets
  // A0016.
  int tag = 6;
  // Kept apart from the script so that all ten commands stand before the first answer, which is
  // the order pipelining produces.
  QStringList answers;
  for (int i = 0; i < NEWEST; ++i, ++tag) {
    // Newest first: 10000, 9999 and so on down to 9991 in the smallest folder.
    const QString number = QString::number(messages - quint32(i));
    const QString t = QStringLiteral("A%1").arg(tag, 4, 10, QLatin1Char('0'));
    const QString message = "Subject: message " + number + "\r\nMessage-ID: <" + number +
                            "@bench>\r\n\r\nbody " + number + "\r\n";
    script << "C: " + t + " FETCH " + number + " (BODY.PEEK[])";
    // The literal's size must be its length in bytes. QString::size() counts UTF-16 units, which
    // agrees here only because the message is plain ASCII.
    answers << "S: * " + number + " FETCH (BODY[] {" + QString::number(message.size()) + "}\r\n" +
                   message + ")"
            << "S: " + t + " OK";
  }
  const QString logout = QStringLiteral("A%1").arg(tag, 4, 10, QLatin1Char('0'));
  // The server closes after LOGOUT's answer, as a real one does.
  return script << answers << "C: " + logout + " LOGOUT"
                << "S: * BYE"
                << "S: " + logout + " OK"
                << "X";
}

// The address and password must match the LOGIN line of folder_script.
Account bench_account(quint16 port) {
  Account a = DEFAULTS;
  a.email = "bench@x";
  a.password = "secret";
  a.imap_server = "localhost";
  a.imap_port = QString::number(port);
  return a;
}

// Counts the calling thread alone, so it has to be called on the thread that runs the reader. Only
// the difference of two readings means anything.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The two times are sums over the iterations and become means only in print_ratios.
struct Figures {
  double cpu_s = 0;
  double wall_s = 0;
  long long heap = 0;  // peak growth, the largest of all iterations
  long long iterations = 0;
};
// Keyed by folder size and ordered, so the table runs from the smallest folder up. The library may
// call a benchmark several times while it settles on an iteration count; the sums and their
// iteration count grow together over all those calls.
std::map<quint32, Figures> figures;

void BM_LastTenOfAFolder(benchmark::State& state) {
  const auto messages = quint32(state.range(0));
  const QStringList script = folder_script(messages);
  ImapSettings settings;
  settings.extra_ca_certificates = QSslCertificate::fromPath(qEnvironmentVariable("TEST_CA_FILE"));
  Figures& f = figures[messages];
  for (auto _ : state) {
    // Each iteration needs a new server, as the script holds one conversation and ends by closing
    // it. This setup stays outside the timed part.
    state.PauseTiming();
    ScriptedServer server(script);
    const MailboxReader reader(settings);
    const Account account = bench_account(server.port());
    // Read once the script, server and reader exist, so that what they already hold on this thread
    // is subtracted from the peak.
    const long long heap_before = ThreadHeap::current();
    ThreadHeap::reset_peak();
    const double cpu_before = thread_cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    state.ResumeTiming();

    const auto records = reader.fetch_emails(account, NEWEST);

    state.PauseTiming();
    f.wall_s +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    f.cpu_s += thread_cpu_seconds() - cpu_before;
    f.heap = std::max(f.heap, ThreadHeap::peak() - heap_before);
    ++f.iterations;
    // A short read or a departure from the script must not pass as a fast run. SkipWithError
    // doesn't leave the loop by itself, hence the break.
    if (records.size() != std::size_t(NEWEST) || !server.problems().isEmpty()) {
      state.SkipWithError("the check did not read the folder as scripted");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["heap_MB"] = double(f.heap) / 1e6;
  // Divided by the folder's size, not by the ten messages read: it shows what each listed number
  // costs.
  state.counters["heap_B_per_message"] = double(f.heap) / messages;
}

void BM_ParseSearchAnswerIn16KBPieces(benchmark::State& state) {
  const QByteArray bytes = search_line(quint32(state.range(0))) + "\r\n";
  for (auto _ : state) {
    ImapResponseParser parser;
    // Must come before the first feed, as the whole answer is one line of nearly 7 MB.
    parser.set_search_max_line(ImapResponseParser::max_line_for_folder(quint64(state.range(0))));
    std::optional<ImapResponse> response;
    // With 1,000,000 numbers the line has 6,888,906 bytes, so it arrives in 421 pieces, the last
    // of 7,626. The line end is in that last piece, so next() is asked 420 times before the line
    // is complete; a parser that rescanned from the start each time would show it here.
    for (qsizetype pos = 0; pos < bytes.size() && !response; pos += 16384) {
      parser.feed(bytes.mid(pos, 16384));
      response = parser.next();
    }
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_ReadEveryByteOnce(benchmark::State& state) {
  const QByteArray bytes = search_line(quint32(state.range(0))) + "\r\n";
  for (auto _ : state) {
    unsigned sum = 0;
    for (char ch : bytes) sum += uchar(ch);
    // Without a use of the sum the compiler could drop the whole loop.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void print_ratios() {
  const auto base = figures.find(10000);
  // A command-line filter can leave out the 10,000 case; with nothing to divide by, no table is
  // printed.
  if (base == figures.end() || base->second.iterations == 0) return;
  const Figures& b = base->second;
  std::printf("\nlast %d of a folder; client thread only; ratios against 10,000 messages\n",
              NEWEST);
  std::printf("%10s %10s %10s %10s %10s %10s %8s\n", "messages", "cpu ms", "x", "wall ms", "x",
              "heap MB", "x");
  for (const auto& [messages, f] : figures) {
    if (f.iterations == 0) continue;
    // Sizes run for different numbers of iterations, so times are compared per iteration. The heap
    // figure is already a maximum and isn't divided.
    const double cpu = f.cpu_s / double(f.iterations), wall = f.wall_s / double(f.iterations);
    const double b_cpu = b.cpu_s / double(b.iterations), b_wall = b.wall_s / double(b.iterations);
    std::printf("%10u %10.2f %10.1f %10.2f %10.1f %10.2f %8.1f\n", messages, cpu * 1e3, cpu / b_cpu,
                wall * 1e3, wall / b_wall, double(f.heap) / 1e6, double(f.heap) / double(b.heap));
  }
  if (!ThreadHeap::available()) std::printf("(heap not counted in this build)\n");
}

}  // namespace

// The 10,000 case has to stay, since print_ratios looks it up as its base.
BENCHMARK(BM_LastTenOfAFolder)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSearchAnswerIn16KBPieces)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryByteOnce)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) {
    std::fprintf(stderr, "run under scripts/testenv\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Comes after the runs, which fill the figures it reads.
  print_ratios();
  return 0;
}
