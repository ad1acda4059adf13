// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding throughput of fetched messages, against a baseline that reads every byte once, on
// three kinds of generated message: small plain text, HTML newsletters full of character
// references, and large multipart messages with base64 attachments (1 to 20 MB). Then crafted
// hostile messages of 1 and 2 MB against ordinary plain and HTML messages of the same sizes: a
// uuencoded body whose lines promise 63 bytes each (1,000,000 lines at 2 MB), a text part 64
// levels deep, HTML of unclosed <style> tags, and a Subject of 40,000 or 80,000 encoded-word
// openings, and a Content-Type of 1,000,000 or 2,000,000 semicolons. Twice the size should take
// twice the time: 4x would be quadratic.
//   build/release/bench/bench_message_decoding
// Counters: bytes_per_second (MB/s); for the large messages peak_memory_x, the growth of the
// peak resident size while decoding, as a multiple of the message size (memory that malloc kept
// from an earlier run is reused and not counted); peak_heap_x, the decoding thread's heap peak
// above what it held before (the message itself not counted), as a multiple of the message
// size, and for the crafted messages and their baselines peak_heap_MB.
#include "MessageDecoding.h"
#include "ThreadHeap.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

QByteArray small_plain() {
  QByteArray m =
      "From: =?utf-8?q?J=C3=B6rg_M=C3=BCller?= <joerg@example.test>\r\n"
      "To: someone@example.test\r\nSubject: =?utf-8?b?w5xiZXIgZGFzIFRyZWZmZW4=?=\r\n"
      "Date: Fri, 03 May 2024 14:05:09 +0200\r\nMessage-ID: <small@example.test>\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n";
  for (int i = 0; i < 12; ++i)
    m += "Hallo, das ist Zeile " + QByteArray::number(i) +
         " des Textes, mit Umlauten: \xc3\xa4\xc3\xb6\xc3\xbc.\r\n";
  return m;
}

QByteArray html_newsletter() {
  QByteArray m =
      "From: News <news@example.test>\r\nSubject: Newsletter\r\nMessage-ID: <news@example.test>\r\n"
      "Content-Type: text/html; charset=utf-8\r\n\r\n<html><head><style>p { margin: 0 "
      "}</style></head><body>";
  for (int i = 0; i < 400; ++i)
    m += "<div class=\"item\"><p>Offer&nbsp;" + QByteArray::number(i) +
         " &mdash; caf&eacute; &amp; cr&egrave;me &#8364;9&#44;99 &copy; <a "
         "href=\"https://example.test/" +
         QByteArray::number(i) + "\">more&hellip;</a></p><br/></div>\r\n";
  return m + "</body></html>\r\n";
}

QByteArray large_multipart(int megabytes) {
  QByteArray attachment(megabytes * 1024 * 1024 * 3 / 4, Qt::Uninitialized);
  QRandomGenerator rng(42);
  for (char& ch : attachment) ch = char(rng.bounded(256));
  const QByteArray encoded = attachment.toBase64();
  QByteArray m =
      "From: a@example.test\r\nSubject: Files\r\nMessage-ID: <large@example.test>\r\n"
      "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n--outer\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\nSee the attachment.\r\n--outer\r\n"
      "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
      "filename=data.bin\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  m.reserve(m.size() + encoded.size() * 78 / 76 + 64);
  for (qsizetype i = 0; i < encoded.size(); i += 76) m += encoded.mid(i, 76) + "\r\n";
  return m + "--outer--\r\n";
}

// The size of the crafted messages, from the benchmark's argument in MB.
qsizetype size_of(const benchmark::State& state) { return qsizetype(state.range(0)) * 1000 * 1000; }

// Lines of ordinary text up to `size` bytes.
QByteArray text_lines(qsizetype size) {
  const QByteArray line =
      "Ordinary words of an ordinary message, line after line, to fill the body.\r\n";
  QByteArray out;
  out.reserve(size + line.size());
  while (out.size() < size) out += line;
  out.truncate(size);
  return out;
}

QByteArray ordinary_plain(qsizetype size) {
  const QByteArray head =
      "From: a@example.test\r\nSubject: Plain\r\nMessage-ID: <plain@example.test>\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n";
  return head + text_lines(size - head.size());
}

// An HTML newsletter's blocks up to `size` bytes.
QByteArray ordinary_html(qsizetype size) {
  QByteArray m =
      "From: News <news@example.test>\r\nSubject: Newsletter\r\n"
      "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>";
  for (int i = 0; m.size() < size - 16; ++i)
    m += "<div><p>Offer&nbsp;" + QByteArray::number(i) +
         " &mdash; caf&eacute; &amp; cr&egrave;me &#8364;9&#44;99</p><br/></div>\r\n";
  return m + "</body></html>\r\n";
}

// Lines of "_": each promises 63 bytes and carries none.
QByteArray uuencode_bomb(qsizetype size) {
  QByteArray m =
      "From: a@example.test\r\nSubject: Bomb\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n"
      "begin 644 bomb\n";
  m.reserve(size + 16);
  while (m.size() < size) m += "_\n";
  return m;
}

// A text part of nearly the whole size inside 64 levels of multipart.
QByteArray nested_64_levels(qsizetype size) {
  QByteArray head, tail;
  for (int level = 1; level <= 64; ++level) {
    const QByteArray b = "level" + QByteArray::number(level);
    head += "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n";
    tail = "\r\n--" + b + "--\r\n" + tail;
  }
  head += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
  return head + text_lines(size - head.size() - tail.size()) + tail;
}

QByteArray unclosed_style(qsizetype size) {
  QByteArray m = "From: a@example.test\r\nSubject: Style\r\nContent-Type: text/html\r\n\r\n";
  while (m.size() < size) m += "<style>a\r\n";
  return m;
}

// 40,000 openings a MB in one Subject line, the rest plain text.
QByteArray encoded_word_openings(qsizetype size) {
  QByteArray subject = "Subject: ";
  for (qsizetype i = 0; i < size / 25; ++i) subject += "=?a?q?";
  const QByteArray head = "From: a@example.test\r\n" + subject + "\r\n\r\n";
  return head + text_lines(size - head.size());
}

// A multipart Content-Type of a million semicolons a MB before its boundary and charset, and a
// short body split at that boundary.
QByteArray crafted_content_type(qsizetype size) {
  const QByteArray head =
      "From: a@example.test\r\nSubject: Parameters\r\nContent-Type: multipart/mixed";
  const QByteArray tail =
      "; boundary=b1; charset=utf-8\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nshort "
      "text\r\n--b1--\r\n";
  return head + QByteArray(size - head.size() - tail.size(), ';') + tail;
}

long read_status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void run_decode(benchmark::State& state, const QByteArray& raw, bool measure_memory) {
  double peak_growth = 0;
  long long heap_peak = 0;
  for (auto _ : state) {
    if (measure_memory) {
      state.PauseTiming();
      reset_peak();
      ThreadHeap::reset_peak();
      const long before = read_status_kb("VmRSS:");
      const long long heap_before = ThreadHeap::current();
      state.ResumeTiming();
      benchmark::DoNotOptimize(decode_message(raw, QStringLiteral("me@x"), QStringLiteral("1")));
      state.PauseTiming();
      peak_growth =
          std::max(peak_growth, double(read_status_kb("VmHWM:") - before) * 1024 / raw.size());
      heap_peak = std::max(heap_peak, ThreadHeap::peak() - heap_before);
      state.ResumeTiming();
    } else {
      benchmark::DoNotOptimize(decode_message(raw, QStringLiteral("me@x"), QStringLiteral("1")));
    }
  }
  state.SetBytesProcessed(state.iterations() * raw.size());
  state.SetItemsProcessed(state.iterations());
  if (measure_memory) {
    state.counters["peak_memory_x"] = peak_growth;
    state.counters["peak_heap_x"] = double(heap_peak) / double(raw.size());
  }
}

// Time per decode, and the heap peak of the decoding thread above what it held before.
void run_decode_heap(benchmark::State& state, const QByteArray& raw) {
  long long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ThreadHeap::reset_peak();
    const long long before = ThreadHeap::current();
    state.ResumeTiming();
    benchmark::DoNotOptimize(decode_message(raw, QStringLiteral("me@x"), QStringLiteral("1")));
    state.PauseTiming();
    peak = std::max(peak, ThreadHeap::peak() - before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * raw.size());
  state.counters["peak_heap_x"] = double(peak) / double(raw.size());
  state.counters["peak_heap_MB"] = double(peak) / 1e6;
}

// The median wall time of a few decodes of `raw`, in seconds.
double median_decode_seconds(const QByteArray& raw) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(decode_message(raw, QStringLiteral("me@x"), QStringLiteral("1")));
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void run_scan(benchmark::State& state, const QByteArray& raw) {
  for (auto _ : state) {
    unsigned sum = 0;
    for (char ch : raw) sum += uchar(ch);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * raw.size());
}

void BM_ScanSmallPlain(benchmark::State& s) { run_scan(s, small_plain()); }
void BM_DecodeSmallPlain(benchmark::State& s) { run_decode(s, small_plain(), false); }
void BM_ScanHtmlNewsletter(benchmark::State& s) { run_scan(s, html_newsletter()); }
void BM_DecodeHtmlNewsletter(benchmark::State& s) { run_decode(s, html_newsletter(), false); }
void BM_ScanLargeMultipart(benchmark::State& s) { run_scan(s, large_multipart(int(s.range(0)))); }
void BM_DecodeLargeMultipart(benchmark::State& s) {
  run_decode(s, large_multipart(int(s.range(0))), true);
}

void BM_DecodeOrdinaryPlain(benchmark::State& s) { run_decode_heap(s, ordinary_plain(size_of(s))); }
void BM_DecodeOrdinaryHtml(benchmark::State& s) { run_decode_heap(s, ordinary_html(size_of(s))); }
void BM_DecodeUuencodeBomb(benchmark::State& s) { run_decode_heap(s, uuencode_bomb(size_of(s))); }
void BM_DecodeNested64(benchmark::State& s) { run_decode_heap(s, nested_64_levels(size_of(s))); }
void BM_DecodeUnclosedStyle(benchmark::State& s) { run_decode_heap(s, unclosed_style(size_of(s))); }
void BM_DecodeEncodedWordOpenings(benchmark::State& s) {
  run_decode_heap(s, encoded_word_openings(size_of(s)));
}

// Set when a row finds a bound broken: the run then ends with status 1.
bool bound_broken = false;

// A crafted Content-Type may cost at most 3x an ordinary message of the same size (scanning
// ahead from every semicolon to the next "=" once took seconds): x_ordinary is that ratio,
// measured here, and the run fails above 3.
void BM_DecodeCraftedContentType(benchmark::State& s) {
  const QByteArray crafted = crafted_content_type(size_of(s));
  run_decode_heap(s, crafted);
  const double ratio =
      median_decode_seconds(crafted) / median_decode_seconds(ordinary_plain(size_of(s)));
  s.counters["x_ordinary"] = ratio;
  if (ratio > 3) {
    bound_broken = true;
    s.SkipWithError("the crafted Content-Type takes more than 3x an ordinary message");
  }
}

}  // namespace

BENCHMARK(BM_ScanSmallPlain);
BENCHMARK(BM_DecodeSmallPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanHtmlNewsletter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeHtmlNewsletter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanLargeMultipart)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargeMultipart)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOrdinaryPlain)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOrdinaryHtml)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUuencodeBomb)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNested64)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUnclosedStyle)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEncodedWordOpenings)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCraftedContentType)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bound_broken ? 1 : 0;
}
