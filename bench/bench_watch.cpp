// SPDX-License-Identifier: GPL-3.0-or-later
// Watching for new mail with the whole program (CorvantisApp, "Watch for New Mail" ticked)
// against the Dovecot of the test environment, messages delivered into the accounts' Maildirs
// as a delivery agent does (written in tmp/, renamed into new/):
//  1. delivery to row: 200 deliveries, one to three at a time, spread over 8 watched accounts;
//     the time from the rename to the row in the message list's model; p50 and p99 against the
//     goal of 1 s;
//  2. 1,000 deliveries to 8 watched accounts through a proxy that plays two server restarts
//     (every connection cut, new ones refused for 3 s); the program's own retry series; every
//     message must be listed once and announced once;
//  3. the process's CPU time while it watches 8 accounts that get no mail, 10 minutes (the
//     option --cpu-seconds=N shortens it for trying), against the goal of 1 s and against the
//     same program not watching over the same time (run beside it);
//  4. memory per watched folder: resident size and heap after starting 8 and 64 watches on an
//     idle Dovecot, each in a fresh process, against the program with no watch.
// A missed goal is printed, not failed; the exit status is non-zero only when the run could
// not be made.
//   scripts/testenv env QT_QPA_PLATFORM=offscreen build/release/bench/bench_watch
#include "CorvantisApp.h"
#include "CutProxy.h"
#include "DovecotMailbox.h"
#include "EmailListGrid.h"
#include "EmailListModel.h"
#include "ImapSession.h"
#include "MaildirDelivery.h"
#include "MemoryCredentialStore.h"
#include "Notifier.h"
#include "OptionsBar.h"
#include "ProcessUsage.h"
#include "SilentDialogs.h"
#include "WatchedFolder.h"

#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ACCOUNTS = 8;
constexpr int LATENCY_DELIVERIES = 200;
constexpr int BARE_DELIVERIES = 50;
constexpr int RESTART_DELIVERIES = 1000;
constexpr int RESTART_GAP_MS = 40;
constexpr int REFUSE_MS = 3000;
constexpr int MEMORY_FEW = 8;
constexpr int MEMORY_MANY = 64;
constexpr int MEMORY_REPEATS = 3;
constexpr double LATENCY_GOAL_S = 1.0;
constexpr double CPU_GOAL_S = 1.0;
constexpr int WAIT_MS = 120000;
const char* const CPU_CHILD = "--cpu-child";
const char* const MEMORY_CHILD = "--memory-child";

class CannotRun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const char* verdict(bool met) { return met ? "goal met" : "goal missed"; }

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The nearest-rank percentile `p` (0 to 1) of `values`.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = std::size_t(std::ceil(p * double(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

QString subject_of(const char* part, int n) {
  return QStringLiteral("watch-bench %1 %2").arg(QLatin1String(part)).arg(n);
}

QByteArray message_of(const char* part, int n) {
  return DovecotMailbox::message(
      subject_of(part, n), QStringLiteral("%1.%2@watch-bench").arg(QLatin1String(part)).arg(n));
}

// Runs the event loop until `done()` holds or `ms` pass; gives `done()`.
template <typename Done>
bool run_until(Done done, int ms) {
  const QDeadlineTimer deadline(ms);
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done() || deadline.hasExpired()) loop.quit();
  });
  tick.start(10);
  if (!done()) loop.exec();
  return done();
}

// Adds up the messages that the notifications announce ("📬 Corvantis: 3 New Email(s)!").
class CountingNotifier : public Notifier {
 public:
  void notify(const QString&, const QString& title, const QString&, int) override {
    static const QRegularExpression count(QStringLiteral(": (\\d+) New Email"));
    const QRegularExpressionMatch m = count.match(title);
    announced += m.hasMatch() ? m.captured(1).toInt() : 1;
  }
  int announced = 0;
};

// ---- the program, watching

class WatchWindow {
 public:
  explicit WatchWindow(WatchTimings timings = {})
      : notifier_(std::make_shared<CountingNotifier>()),
        app_(&root_, AppServices{std::make_shared<MemoryCredentialStore>(),
                                 std::make_shared<SilentDialogs>(), notifier_,
                                 DovecotMailbox::settings(), SmtpSettings{}, timings}) {
    EmailListModel& model = app_.email_grid->model_data();
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [this, &model](const QModelIndex&, int first, int last) {
                       const Clock::time_point now = Clock::now();
                       for (int row = first; row <= last; ++row) {
                         Shown& shown = shown_[model.rows_data(row).subject];
                         if (shown.count++ == 0) shown.at = now;
                       }
                     });
    status_observer_ = app_.status_var.addNotifier([this] {
      if (app_.status_var.value().startsWith(QStringLiteral("👁 Lost "))) ++losses_;
    });
    root_.resize(1200, 800);
    root_.show();
  }

  struct Shown {
    int count = 0;
    Clock::time_point at;  // when the first row came
  };

  void watch(const std::vector<Account>& accounts) {
    app_.grid->load_accounts(accounts);
    app_.options_bar()->watch_box()->setChecked(true);
    if (!app_.watch().watching())
      throw CannotRun("the watch did not start: " + app_.status_var.value().toStdString());
  }
  void unwatch() { app_.options_bar()->watch_box()->setChecked(false); }

  // The list's rows by subject.
  const std::map<QString, Shown>& shown() const { return shown_; }
  int rows() const { return app_.email_grid->num_rows(); }
  int announced() const { return notifier_->announced; }
  int losses() const { return losses_; }
  QString status() const { return app_.status_var.value(); }

  // Messages to each account until one of each is listed: every watch is then idling on its
  // folder (what is delivered before a watch opens its folder is old mail to it).
  void warm_up(const std::vector<QString>& users) {
    std::vector<bool> confirmed(users.size(), false);
    const QDeadlineTimer deadline(WAIT_MS);
    for (int round = 0; !deadline.hasExpired(); ++round) {
      std::vector<std::size_t> sent;
      for (std::size_t i = 0; i < users.size(); ++i)
        if (!confirmed[i]) {
          deliver(users[i], message_of("warm", round * 1000 + int(i)));
          sent.push_back(i);
        }
      if (sent.empty()) return;
      auto listed = [&](std::size_t i) {
        return shown_.count(subject_of("warm", round * 1000 + int(i))) > 0;
      };
      run_until([&] { return std::all_of(sent.begin(), sent.end(), listed); }, 2000);
      for (std::size_t i : sent) confirmed[i] = confirmed[i] || listed(i);
    }
    throw CannotRun("the warm-up messages did not all come: " + status().toStdString());
  }

 private:
  QWidget root_;
  std::shared_ptr<CountingNotifier> notifier_;
  CorvantisApp app_;
  std::map<QString, Shown> shown_;
  int losses_ = 0;
  QPropertyNotifier status_observer_;
};

std::vector<QString> users_of(const std::vector<Account>& accounts) {
  std::vector<QString> users;
  for (const Account& a : accounts) users.push_back(a.email);
  return users;
}

// `count` fresh mailboxes with an empty INBOX.
std::vector<std::unique_ptr<DovecotMailbox>> make_boxes(int count) {
  std::vector<std::unique_ptr<DovecotMailbox>> boxes;
  for (int i = 0; i < count; ++i) boxes.push_back(std::make_unique<DovecotMailbox>());
  return boxes;
}

std::vector<Account> accounts_of(const std::vector<std::unique_ptr<DovecotMailbox>>& boxes,
                                 std::optional<quint16> port = {}) {
  std::vector<Account> accounts;
  for (const auto& box : boxes) {
    Account a = box->account();
    if (port) a.imap_port = QString::number(*port);
    a.select = true;
    accounts.push_back(a);
  }
  return accounts;
}

// Delivery times of a run, by message number; the delivering thread writes, the UI reads
// after joining it.
struct Deliveries {
  explicit Deliveries(int n) : at(std::size_t(n)) {}
  std::vector<Clock::time_point> at;
};

// How the rows of `part`'s messages came: latencies, missed and doubled ones.
struct Outcome {
  std::vector<double> latencies;
  int missed = 0;
  int twice = 0;
};

Outcome outcome_of(const WatchWindow& window, const char* part, const Deliveries& d) {
  Outcome o;
  for (std::size_t n = 0; n < d.at.size(); ++n) {
    const auto it = window.shown().find(subject_of(part, int(n)));
    if (it == window.shown().end()) {
      ++o.missed;
      continue;
    }
    if (it->second.count > 1) ++o.twice;
    o.latencies.push_back(seconds_between(d.at[n], it->second.at));
  }
  return o;
}

bool all_shown(const WatchWindow& window, const char* part, int n) {
  for (int i = 0; i < n; ++i)
    if (!window.shown().count(subject_of(part, i))) return false;
  return true;
}

// ---- 1. delivery to row

// The server's part of the wait: one IMAP session alone, idling, and the time from a
// delivery to its EXISTS. Dovecot holds a change back a moment to tell several at once.
std::vector<double> bare_idle_latencies(const Account& account) {
  std::vector<double> latencies;
  try {
    ImapSession session(DovecotMailbox::settings());
    session.open(account);
    if (!session.run("EXAMINE INBOX").ok()) throw CannotRun("the bare session's EXAMINE failed");
    for (int n = 0; n < BARE_DELIVERIES; ++n) {
      session.idle_start();
      const Clock::time_point at = deliver(account.email, message_of("bare", n));
      const QDeadlineTimer deadline(WAIT_MS);
      for (;;) {
        const std::optional<ImapResponse> r = session.idle_next(1000);
        if (r && r->untagged() && r->second_word() == "EXISTS") break;
        if (deadline.hasExpired()) throw CannotRun("the bare session was told nothing");
      }
      latencies.push_back(seconds_between(at, Clock::now()));
      if (!session.idle_done().ok()) throw CannotRun("the bare session's IDLE failed");
    }
    session.logout();
  } catch (const ImapError& e) {
    throw CannotRun(std::string("the bare session failed: ") + e.what());
  }
  return latencies;
}

void latency_run() {
  auto boxes = make_boxes(ACCOUNTS + 1);
  const std::vector<double> bare = bare_idle_latencies(boxes.back()->account());
  boxes.pop_back();
  const std::vector<Account> accounts = accounts_of(boxes);
  WatchWindow window;
  window.watch(accounts);
  window.warm_up(users_of(accounts));

  Deliveries d(LATENCY_DELIVERIES);
  std::thread delivering([&] {
    std::mt19937 random(33);
    std::uniform_int_distribution<int> account(0, ACCOUNTS - 1), together(1, 3), gap(20, 300);
    for (int n = 0; n < LATENCY_DELIVERIES;) {
      for (int k = together(random); k > 0 && n < LATENCY_DELIVERIES; --k, ++n)
        d.at[std::size_t(n)] =
            deliver(accounts[std::size_t(account(random))].email, message_of("latency", n));
      std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
    }
  });
  run_until([&] { return all_shown(window, "latency", LATENCY_DELIVERIES); }, WAIT_MS + 60000);
  delivering.join();
  const Outcome o = outcome_of(window, "latency", d);
  window.unwatch();
  if (o.latencies.empty()) throw CannotRun("no delivery reached the list");
  const double p50 = percentile(o.latencies, 0.5), p99 = percentile(o.latencies, 0.99);
  std::printf("1. Delivery to row, %d deliveries (1 to 3 at a time) over %d watched accounts\n",
              LATENCY_DELIVERIES, ACCOUNTS);
  std::printf("   p50 %.1f ms, p99 %.1f ms, max %.1f ms; missed %d, listed twice %d\n", p50 * 1e3,
              p99 * 1e3, percentile(o.latencies, 1.0) * 1e3, o.missed, o.twice);
  const double bare50 = percentile(bare, 0.5), bare99 = percentile(bare, 0.99);
  std::printf(
      "   one bare IDLE session, delivery to EXISTS (%d deliveries): p50 %.1f ms, p99 %.1f "
      "ms\n",
      BARE_DELIVERIES, bare50 * 1e3, bare99 * 1e3);
  std::printf("   program / bare session: p50 %.3f (%+.1f ms), p99 %.3f (%+.1f ms)\n", p50 / bare50,
              (p50 - bare50) * 1e3, p99 / bare99, (p99 - bare99) * 1e3);
  std::printf("   p99 / goal of %.0f s: %.3f  %s\n", LATENCY_GOAL_S, p99 / LATENCY_GOAL_S,
              verdict(p99 <= LATENCY_GOAL_S && o.missed == 0 && o.twice == 0));
}

// ---- 2. deliveries across server restarts

void restart_run() {
  const auto boxes = make_boxes(ACCOUNTS);
  CutProxy proxy(quint16(boxes.front()->account().imap_port.toUShort()));
  const std::vector<Account> accounts = accounts_of(boxes, proxy.port());
  WatchWindow window;  // the program's own timings: the first try again after 10 s
  window.watch(accounts);
  window.warm_up(users_of(accounts));
  const int announced_before = window.announced();

  Deliveries d(RESTART_DELIVERIES);
  std::vector<Clock::time_point> cuts;
  std::thread delivering([&] {
    std::mt19937 random(1000);
    std::uniform_int_distribution<int> account(0, ACCOUNTS - 1);
    for (int n = 0; n < RESTART_DELIVERIES; ++n) {
      if (n == RESTART_DELIVERIES / 3 || n == 2 * RESTART_DELIVERIES / 3) {
        // Each restart cuts watches that are connected: the first ones are back by now.
        const QDeadlineTimer back(WAIT_MS);
        while (proxy.connections() < ACCOUNTS && !back.hasExpired())
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cuts.push_back(Clock::now());
        proxy.cut(REFUSE_MS);
      }
      d.at[std::size_t(n)] =
          deliver(accounts[std::size_t(account(random))].email, message_of("restart", n));
      std::this_thread::sleep_for(std::chrono::milliseconds(RESTART_GAP_MS));
    }
  });
  const Clock::time_point start = Clock::now();
  run_until([&] { return all_shown(window, "restart", RESTART_DELIVERIES); }, 4 * WAIT_MS);
  delivering.join();
  // Anything announced twice would come soon after the last; give it the time of a retry.
  run_until([] { return false; }, 2000);
  const double took = seconds_between(start, Clock::now());
  const Outcome o = outcome_of(window, "restart", d);
  const int announced = window.announced() - announced_before;
  const int losses = window.losses();
  window.unwatch();
  std::printf(
      "\n2. %d deliveries (one each %d ms) over %d watched accounts, two restarts (connections "
      "cut, refused for %d s), retry series from 10 s\n",
      RESTART_DELIVERIES, RESTART_GAP_MS, ACCOUNTS, REFUSE_MS / 1000);
  std::printf("   missed %d, listed twice %d; announced %d of %d (%+d)\n", o.missed, o.twice,
              announced, RESTART_DELIVERIES, announced - RESTART_DELIVERIES);
  std::printf("   \"Lost\" reports: %d (%d watches x %zu restarts); connections made: %d\n", losses,
              ACCOUNTS, cuts.size(), proxy.accepted());
  if (!o.latencies.empty())
    std::printf(
        "   delivery to row: p50 %.1f ms, max %.1f s (waiting for the retry); %.0f s in all\n",
        percentile(o.latencies, 0.5) * 1e3, percentile(o.latencies, 1.0), took);
  if (proxy.relisten_failed()) std::printf("   the proxy could not listen again on its port\n");
  std::printf("   %s\n", verdict(o.missed == 0 && o.twice == 0 && announced == RESTART_DELIVERIES));
}

// ---- 3. and 4. in processes of their own

// The accounts a child was given: `ARGS... ADDRESS PASSWORD ...` from `first`.
std::vector<Account> child_accounts(const QStringList& args, qsizetype first) {
  std::vector<Account> accounts;
  for (qsizetype i = first; i + 1 < args.size(); i += 2) {
    Account a = DEFAULTS;
    a.email = args[i];
    a.password = args[i + 1];
    a.imap_server = QStringLiteral("localhost");
    a.imap_port = qEnvironmentVariable("IMAPS_PORT");
    a.select = true;
    accounts.push_back(a);
  }
  return accounts;
}

// `--cpu-child SECONDS WATCH ADDRESS PASSWORD...`: with WATCH 1 watches the accounts, once
// each watch is idling; prints "process-s ui-thread-s new-threads-s new-threads".
int cpu_child(const QStringList& args) {
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  const int seconds = args[2].toInt();
  const bool watching = args[3] == QLatin1String("1");
  const std::vector<Account> accounts = child_accounts(args, 4);
  WatchWindow window;
  run_until([] { return false; }, 1000);  // the window settled
  const QStringList before = ProcessUsage::threads();
  if (watching) {
    window.watch(accounts);
    window.warm_up(users_of(accounts));
  }
  QStringList started;
  for (const QString& tid : ProcessUsage::threads())
    if (!before.contains(tid)) started << tid;
  auto started_cpu = [&] {
    double sum = 0;
    for (const QString& tid : started) sum += ProcessUsage::thread_cpu_s(tid);
    return sum;
  };
  const double process0 = ProcessUsage::cpu_s();
  const double ui0 = ProcessUsage::thread_cpu_s(QString::number(gettid()));
  const double started0 = started_cpu();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  std::printf("%.4f %.4f %.4f %lld\n", ProcessUsage::cpu_s() - process0,
              ProcessUsage::thread_cpu_s(QString::number(gettid())) - ui0, started_cpu() - started0,
              static_cast<long long>(started.size()));
  if (watching && window.status().startsWith(QStringLiteral("👁 Lost"))) {
    std::fprintf(stderr, "a watch was lost: %s\n", qPrintable(window.status()));
    return 1;
  }
  return 0;
}

// N idle IMAP sessions on this thread, each logged in with its folder open and idling: what
// a watch holds besides its thread.
class IdleSessions {
 public:
  explicit IdleSessions(const std::vector<Account>& accounts) {
    for (const Account& a : accounts) {
      sessions_.push_back(std::make_unique<ImapSession>(DovecotMailbox::settings()));
      sessions_.back()->open(a);
      if (!sessions_.back()->run("EXAMINE INBOX").ok()) throw CannotRun("EXAMINE failed");
      sessions_.back()->idle_start();
    }
  }
  ~IdleSessions() {
    for (auto& session : sessions_) try {
        session->idle_done();
        session->logout();
      } catch (const ImapError&) {  // leaving anyway
      }
  }

 private:
  std::vector<std::unique_ptr<ImapSession>> sessions_;
};

// `--memory-child MODE ADDRESS PASSWORD...`: prints "rss-MB heap-MB" of the idle window, then
// the same once every account is watched and idle (MODE "watch"; then checks that every watch
// works) or has an idle IMAP session on the UI thread (MODE "sessions").
int memory_child(const QStringList& args) {
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  const std::vector<Account> accounts = child_accounts(args, 3);
  const quint16 port = quint16(qEnvironmentVariable("IMAPS_PORT").toUShort());
  WatchWindow window;
  run_until([] { return false; }, 1000);
  const double rss0 = ProcessUsage::status_mb("VmRSS"), heap0 = ProcessUsage::heap_mb();
  if (args[2] == QLatin1String("sessions")) {
    const IdleSessions sessions(accounts);
    run_until([] { return false; }, 3000);
    std::printf("%.3f %.3f %.3f %.3f\n", rss0, heap0, ProcessUsage::status_mb("VmRSS"),
                ProcessUsage::heap_mb());
    return 0;
  }
  window.watch(accounts);
  if (!run_until([&] { return ProcessUsage::established_to(port) >= int(accounts.size()); },
                 WAIT_MS)) {
    std::fprintf(stderr, "only %d of %zu watches connected\n", ProcessUsage::established_to(port),
                 accounts.size());
    return 1;
  }
  run_until([] { return false; }, 3000);  // each logs in, opens its folder and idles
  std::printf("%.3f %.3f %.3f %.3f\n", rss0, heap0, ProcessUsage::status_mb("VmRSS"),
              ProcessUsage::heap_mb());
  window.warm_up(users_of(accounts));
  return 0;
}

QStringList child_args(const char* mode, const QStringList& extra,
                       const std::vector<Account>& accounts) {
  QStringList args = {QString::fromLatin1(mode)};
  args << extra;
  for (const Account& a : accounts) args << a.email << a.password;
  return args;
}

void start_child(QProcess& child, const QStringList& args) {
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.start(QCoreApplication::applicationFilePath(), args);
  if (!child.waitForStarted()) throw CannotRun("a child did not start");
}

QList<double> finish_child(QProcess& child, int ms) {
  if (!child.waitForFinished(ms)) {
    child.kill();
    child.waitForFinished();
    throw CannotRun("a child did not finish");
  }
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
    throw CannotRun("a child failed: " + child.readAllStandardError().trimmed().toStdString());
  QList<double> values;
  for (const QByteArray& word : child.readAllStandardOutput().trimmed().split(' '))
    values << word.toDouble();
  return values;
}

void cpu_run(int seconds) {
  const auto boxes = make_boxes(ACCOUNTS);
  const std::vector<Account> accounts = accounts_of(boxes);
  QProcess watching, idle;  // side by side: the same time, the same machine
  start_child(watching, child_args(CPU_CHILD, {QString::number(seconds), "1"}, accounts));
  start_child(idle, child_args(CPU_CHILD, {QString::number(seconds), "0"}, accounts));
  const int limit = seconds * 1000 + WAIT_MS;
  const QList<double> w = finish_child(watching, limit), i = finish_child(idle, limit);
  if (w.size() != 4 || i.size() != 4) throw CannotRun("a CPU child printed nothing");
  std::printf("\n3. CPU time of the process over %d s (%.1f min), %d accounts watched, no mail\n",
              seconds, seconds / 60.0, ACCOUNTS);
  std::printf(
      "   watching:     %.3f s (UI thread %.3f s; the %d threads watching started %.3f s)\n", w[0],
      w[1], int(w[3]), w[2]);
  std::printf("   not watching: %.3f s (UI thread %.3f s)\n", i[0], i[1]);
  std::printf("   watching / goal of %.0f s: %.3f  %s%s\n", CPU_GOAL_S, w[0] / CPU_GOAL_S,
              verdict(w[0] <= CPU_GOAL_S), seconds < 600 ? " (a 10-minute run decides)" : "");
}

// Resident and heap MB added by 8 and by 64 folders in `mode`, medians of fresh processes;
// `idle` gets the resident size of each process before.
struct Added {
  double few_rss, few_heap, many_rss, many_heap;
  double rss_kb() const { return (many_rss - few_rss) * 1024 / (MEMORY_MANY - MEMORY_FEW); }
  double heap_kb() const { return (many_heap - few_heap) * 1024 / (MEMORY_MANY - MEMORY_FEW); }
};

Added memory_added(const char* mode, const std::vector<Account>& many, std::vector<double>& idle) {
  const std::vector<Account> few(many.begin(), many.begin() + MEMORY_FEW);
  std::vector<double> few_rss, many_rss, few_heap, many_heap;
  for (int r = 0; r < MEMORY_REPEATS; ++r) {
    for (const auto* accounts : {&few, &many}) {
      QProcess child;
      start_child(child, child_args(MEMORY_CHILD, {QString::fromLatin1(mode)}, *accounts));
      const QList<double> m = finish_child(child, 4 * WAIT_MS);
      if (m.size() != 4) throw CannotRun("a memory child printed nothing");
      idle.push_back(m[0]);
      (accounts == &few ? few_rss : many_rss).push_back(m[2] - m[0]);
      (accounts == &few ? few_heap : many_heap).push_back(m[3] - m[1]);
    }
  }
  return {median(few_rss), median(few_heap), median(many_rss), median(many_heap)};
}

void memory_run() {
  const auto boxes = make_boxes(MEMORY_MANY);
  const std::vector<Account> many = accounts_of(boxes);
  std::vector<double> idle_rss;
  const Added watch = memory_added("watch", many, idle_rss);
  const Added bare = memory_added("sessions", many, idle_rss);
  const double idle = median(idle_rss);
  std::printf("\n4. Memory of watching, each in a fresh process, medians of %d\n", MEMORY_REPEATS);
  std::printf("   window idle, no watch: %.1f MB resident\n", idle);
  for (const auto& [name, added] : {std::pair{"watches", watch}, std::pair{"bare sessions", bare}})
    std::printf("   %s: %d %+.2f MB resident, %+.2f MB heap; %d %+.2f MB resident, %+.2f MB heap\n",
                name, MEMORY_FEW, added.few_rss, added.few_heap, MEMORY_MANY, added.many_rss,
                added.many_heap);
  std::printf(
      "   per folder (%d - %d): %.0f KB resident, %.0f KB heap; resident / idle window: "
      "%.4f\n",
      MEMORY_MANY, MEMORY_FEW, watch.rss_kb(), watch.heap_kb(), watch.rss_kb() / 1024 / idle);
  std::printf(
      "   per bare idle IMAP session on the UI thread: %.0f KB resident, %.0f KB heap; "
      "watch / session: %.2f resident, %.2f heap\n",
      bare.rss_kb(), bare.heap_kb(), watch.rss_kb() / bare.rss_kb(),
      watch.heap_kb() / bare.heap_kb());
}

// The benchmark's own work; main() waits for the watches' threads after it.
int run(const QStringList& args) {
  if (args.size() > 1 && args[1] == QLatin1String(CPU_CHILD)) return cpu_child(args);
  if (args.size() > 1 && args[1] == QLatin1String(MEMORY_CHILD)) return memory_child(args);
  int cpu_seconds = 600;
  QStringList parts = {"1", "2", "3", "4"};
  for (const QString& arg : args.mid(1)) {
    if (arg.startsWith(QLatin1String("--cpu-seconds=")))
      cpu_seconds = arg.mid(14).toInt();
    else if (arg.startsWith(QLatin1String("--parts=")))
      parts = arg.mid(8).split(',');
    else
      throw CannotRun("unknown option " + arg.toStdString() +
                      " (--cpu-seconds=N, --parts=1,2,3,4)");
  }
  if (cpu_seconds <= 0) throw CannotRun("--cpu-seconds wants a positive number");
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  if (parts.contains("1")) latency_run();
  if (parts.contains("2")) restart_run();
  if (parts.contains("4")) memory_run();
  if (parts.contains("3")) cpu_run(cpu_seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!DovecotMailbox::available()) {
    std::fprintf(stderr, "run under scripts/testenv\n");
    return 2;
  }
  int status = 0;
  try {
    status = run(QApplication::arguments());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not run: %s\n", e.what());
    status = 1;
  }
  // A stopped watch says LOGOUT on its own thread, which must not outlive the program's parts.
  run_until([] { return WatchedFolder::running() == 0; }, WAIT_MS);
  return status;
}
