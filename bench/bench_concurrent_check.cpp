// SPDX-License-Identifier: GPL-3.0-or-later
// Checking many accounts, against a real Dovecot through a proxy that adds 50 ms in each
// direction (100 ms round trips), each figure against a baseline measured in the same run:
//  1. a whole check run of 8 accounts (last 10 of 30 small messages each, press to summary)
//     against the same check of 1 account: the accounts should be read side by side;
//  2. one account's last 10 messages with MailboxReader against a minimal client that pipelines
//     all it can after LOGIN, which goes alone as the reader's does (LOGIN, then SELECT and
//     SEARCH in one write, then every FETCH in one write, then LOGOUT); on Dovecot, and on
//     Cyrus too when the test environment runs one (CYRUS_IMAPS_PORT);
//  3. "Include Spam/Junk" on a server without a spam folder against a read without it;
//  4. the process's peak resident memory during the check of 8 accounts against 1 account's
//     (messages of 20 KB), each check in a fresh process of its own.
// Round trips are counted by the proxy: a client's bytes that follow the server's start one.
// A missed goal is printed, not failed; the exit status is non-zero only when the run could
// not be made.
//   scripts/testenv env QT_QPA_PLATFORM=offscreen build/release/bench/bench_concurrent_check
#include "CorvantisApp.h"
#include "DelayProxy.h"
#include "DovecotMailbox.h"
#include "MailboxReader.h"
#include "MemoryCredentialStore.h"
#include "OptionsBar.h"
#include "ProcessUsage.h"
#include "SilentDialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

constexpr int ACCOUNTS = 8;
constexpr int MESSAGES = 30;  // in each INBOX
constexpr int LAST = 10;      // the check's default count
constexpr int DELAY_MS = 50;
constexpr int REPEATS = 5;
constexpr int MEMORY_REPEATS = 3;
constexpr double TIME_GOAL = 1.3;
constexpr int SPAM_GOAL_ROUND_TRIPS = 1;
constexpr int WAIT_MS = 30000;
const char* const MEMORY_CHILD = "--memory-child";

// The run could not be made: no figure means anything.
class CannotRun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char* verdict(bool met) { return met ? "goal met" : "goal missed"; }

// Seconds and round trips of one measurement.
struct Sample {
  double seconds = 0;
  int round_trips = 0;
};

struct Medians {
  double seconds = 0;
  double round_trips = 0;
};

Medians medians(const std::vector<Sample>& samples) {
  std::vector<double> seconds, trips;
  for (const Sample& s : samples) {
    seconds.push_back(s.seconds);
    trips.push_back(s.round_trips);
  }
  return {median(seconds), median(trips)};
}

// Times `read` and counts the proxy's round trips while it runs.
template <typename Read>
Sample measure(const DelayProxy& proxy, Read read) {
  const int before = proxy.round_trips();
  QElapsedTimer clock;
  clock.start();
  read();
  const double seconds = clock.nsecsElapsed() / 1e9;
  return {seconds, proxy.round_trips() - before};
}

QByteArray filler_of(int bytes) {
  const QByteArray line = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n";
  return line.repeated(bytes / line.size());
}

// Fresh mailboxes, each with an INBOX of MESSAGES messages of the message header plus `filler`.
std::vector<std::unique_ptr<DovecotMailbox>> make_boxes(int count, const QByteArray& filler,
                                                        const char* name) {
  std::vector<std::unique_ptr<DovecotMailbox>> boxes;
  for (int a = 0; a < count; ++a) {
    boxes.push_back(std::make_unique<DovecotMailbox>());
    if (boxes.back()->account().email.isEmpty()) throw CannotRun("no free test user is left");
    for (int i = 0; i < MESSAGES; ++i)
      boxes.back()->add("INBOX",
                        DovecotMailbox::message(
                            QStringLiteral("message %1").arg(i),
                            QStringLiteral("%1%2.%3@x").arg(QLatin1String(name)).arg(a).arg(i)) +
                            filler);
  }
  return boxes;
}

// The accounts of `boxes`, ticked, reaching the server through `port`.
std::vector<Account> accounts_of(const std::vector<std::unique_ptr<DovecotMailbox>>& boxes,
                                 quint16 port) {
  std::vector<Account> accounts;
  for (const auto& box : boxes) {
    Account account = box->account();
    account.imap_port = QString::number(port);
    account.select = true;
    accounts.push_back(account);
  }
  return accounts;
}

std::vector<EmailRecord> read_last(const Account& account, bool check_spam) {
  try {
    auto records =
        MailboxReader(DovecotMailbox::settings()).fetch_emails(account, LAST, false, check_spam);
    if (int(records.size()) != LAST)
      throw CannotRun("the reader gave " + std::to_string(records.size()) + " messages, not " +
                      std::to_string(LAST));
    return records;
  } catch (const ImapError& e) {
    throw CannotRun(std::string("the reader failed: ") + e.what());
  }
}

// ---- the check run, as the button starts it

class CheckWindow {
 public:
  CheckWindow()
      : app_(&root_,
             AppServices{std::make_shared<MemoryCredentialStore>(),
                         std::make_shared<SilentDialogs>(), nullptr, DovecotMailbox::settings()}) {
    app_.options_bar()->last_n_radio()->click();  // the default count, 10
  }
  QWidget& root() { return root_; }

  // Checks `accounts` from the press to the summary; throws unless every message is listed.
  void check(const std::vector<Account>& accounts) {
    app_.grid->load_accounts(accounts);
    app_.check_selected_emails();
    if (!app_.check_running()) throw CannotRun("the check run did not start");
    const QDeadlineTimer deadline(300000);
    while (app_.check_running()) {
      if (deadline.hasExpired()) throw CannotRun("the check run took more than 300 s");
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::usleep(200);
    }
    const int rows = app_.email_grid->num_rows();
    if (rows != int(accounts.size()) * LAST)
      throw CannotRun("the check listed " + std::to_string(rows) + " rows, not " +
                      std::to_string(accounts.size() * LAST) + " (" +
                      app_.status_var.value().toStdString() + ")");
  }

 private:
  QWidget root_;
  CorvantisApp app_;
};

// ---- a minimal client: every command that may go together goes in one write

class PipelinedClient {
 public:
  // The last `count` messages of INBOX, newest first; gives the number of bodies received.
  int read_last(const Account& account, int count) {
    QSslConfiguration conf = socket_.sslConfiguration();
    conf.addCaCertificates(DovecotMailbox::settings().extra_ca_certificates);
    socket_.setSslConfiguration(conf);
    socket_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The proxy listens on 127.0.0.1 only; the certificate is checked for the account's host.
    socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), account.imap_port.toUShort(),
                                   account.imap_server);
    if (!socket_.waitForEncrypted(WAIT_MS))
      throw CannotRun("minimal client: no TLS session: " + socket_.errorString().toStdString());

    // Nothing goes behind LOGIN: some servers drop what comes with it.
    send("a1 LOGIN " + ImapSession::astring(account.email, "address") + ' ' +
         ImapSession::quoted(account.password, "password") + "\r\n");
    expect_ok(read_until("a1"), "LOGIN");

    send("a2 SELECT INBOX\r\na3 SEARCH ALL\r\n");
    expect_ok(read_until("a2"), "SELECT");
    const Answer search = read_until("a3");
    expect_ok(search, "SEARCH");
    std::vector<QByteArray> numbers;
    for (const QByteArray& head : search.heads)
      if (head.startsWith("* SEARCH"))
        for (const QByteArray& word : head.mid(8).split(' '))
          if (!word.isEmpty()) numbers.push_back(word);
    const std::size_t keep = std::min(numbers.size(), std::size_t(count));

    QByteArray fetches;
    for (std::size_t i = 0; i < keep; ++i)
      fetches += 'f' + QByteArray::number(qulonglong(i + 1)) + " FETCH " +
                 numbers[numbers.size() - 1 - i] + " (BODY.PEEK[])\r\n";
    send(fetches);
    const Answer fetched = read_until('f' + QByteArray::number(qulonglong(keep)));
    expect_ok(fetched, "FETCH");

    send("a4 LOGOUT\r\n");
    read_until("a4");
    socket_.abort();
    return fetched.bodies;
  }

 private:
  struct Answer {
    bool ok = true;                 // every tagged answer read was OK
    std::vector<QByteArray> heads;  // the first line of each untagged response
    int bodies = 0;                 // untagged FETCH responses that carried a literal
  };

  static void expect_ok(const Answer& answer, const char* what) {
    if (!answer.ok) throw CannotRun(std::string("minimal client: ") + what + " was refused");
  }

  void send(const QByteArray& bytes) {
    socket_.write(bytes);
    while (socket_.bytesToWrite() > 0)
      if (!socket_.waitForBytesWritten(WAIT_MS))
        throw CannotRun("minimal client: sending failed: " + socket_.errorString().toStdString());
  }

  // Waits until the buffer holds more than it did.
  void more() {
    if (pos_ > (1 << 20)) {
      buffer_.remove(0, pos_);
      pos_ = 0;
    }
    if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(WAIT_MS))
      throw CannotRun("minimal client: no answer: " + socket_.errorString().toStdString());
    buffer_ += socket_.readAll();
  }

  QByteArray read_line() {
    for (;;) {
      const qsizetype end = buffer_.indexOf("\r\n", pos_);
      if (end >= 0) {
        QByteArray line = buffer_.mid(pos_, end - pos_);
        pos_ = end + 2;
        return line;
      }
      more();
    }
  }

  void skip(qsizetype bytes) {
    while (buffer_.size() - pos_ < bytes) more();
    pos_ += bytes;
  }

  // The size of the literal that ends `line` ("... {1234}").
  static std::optional<qsizetype> literal_size(const QByteArray& line) {
    if (!line.endsWith('}')) return std::nullopt;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0) return std::nullopt;
    bool ok = false;
    const qsizetype size = line.mid(open + 1, line.size() - open - 2).toLongLong(&ok);
    return ok ? std::optional(size) : std::nullopt;
  }

  // Reads responses up to the tagged answer of `tag`.
  Answer read_until(const QByteArray& tag) {
    Answer answer;
    for (;;) {
      QByteArray line = read_line();
      const QByteArray head = line;
      bool body = false;
      while (const auto size = literal_size(line)) {
        skip(*size);
        body = true;
        line = read_line();
      }
      if (head.startsWith("* ")) {
        if (body && head.contains(" FETCH ")) ++answer.bodies;
        answer.heads.push_back(head);
        continue;
      }
      const qsizetype space = head.indexOf(' ');
      if (space <= 0) continue;
      if (!head.mid(space + 1).startsWith("OK")) answer.ok = false;
      if (head.left(space) == tag) return answer;
    }
  }

  QSslSocket socket_;
  QByteArray buffer_;
  qsizetype pos_ = 0;
};

// Prints the reader's time and round trips against the minimal client's on `server`.
void compare_with_minimal(const char* server, const DelayProxy& proxy, const Account& account) {
  std::vector<Sample> minimal, reader;
  for (int r = 0; r < REPEATS; ++r) {
    minimal.push_back(measure(proxy, [&] {
      const int bodies = PipelinedClient().read_last(account, LAST);
      if (bodies != LAST)
        throw CannotRun("the minimal client read " + std::to_string(bodies) + " messages");
    }));
    reader.push_back(measure(proxy, [&] { read_last(account, false); }));
  }
  const Medians m = medians(minimal);
  const Medians rd = medians(reader);
  const double ratio = rd.seconds / m.seconds;
  std::printf("   %s\n", server);
  std::printf("   minimal pipelined client: %7.3f s, %5.1f round trips\n", m.seconds,
              m.round_trips);
  std::printf("   MailboxReader:            %7.3f s, %5.1f round trips\n", rd.seconds,
              rd.round_trips);
  std::printf("   reader / minimal:         %7.2f (goal: at most %.1f)  %s\n", ratio, TIME_GOAL,
              verdict(ratio <= TIME_GOAL));
}

// The account of `claimed`'s user on the test environment's Cyrus, its INBOX given MESSAGES
// messages; none when the environment runs no Cyrus. The pool's users are on every server.
std::optional<Account> cyrus_account(const DovecotMailbox& claimed) {
  const QString port = qEnvironmentVariable("CYRUS_IMAPS_PORT");
  if (port.isEmpty()) return std::nullopt;
  Account account = claimed.account();
  account.imap_port = port;
  try {
    ImapSession session(DovecotMailbox::settings());
    session.open(account);  // Cyrus makes the INBOX at the first login
    for (int i = 0; i < MESSAGES; ++i) {
      const QByteArray raw = DovecotMailbox::message(QStringLiteral("message %1").arg(i),
                                                     QStringLiteral("cyrus.%1@x").arg(i));
      if (!session.run_with_literal("APPEND INBOX", raw).ok())
        throw CannotRun("Cyrus refused an APPEND");
    }
    session.logout();
  } catch (const ImapError& e) {
    throw CannotRun(std::string("cannot fill the Cyrus mailbox: ") + e.what());
  }
  return account;
}

// ---- peak memory, each check in a process of its own

struct Memory {
  double idle_mb = 0;  // resident, the window shown and settled
  double peak_mb = 0;  // the highest resident size from then to the end of the check
};

void settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
}

// The child: `--memory-child PORT ADDRESS PASSWORD...`. Shows the window, lets it settle, starts
// a new peak there, checks the accounts and prints "idle-MB peak-MB".
int memory_child(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  const QStringList args = QApplication::arguments();
  std::vector<Account> accounts;
  for (qsizetype i = 3; i + 1 < args.size(); i += 2) {
    Account account = DEFAULTS;
    account.email = args[i];
    account.password = args[i + 1];
    account.imap_server = QStringLiteral("localhost");
    account.imap_port = args[2];
    account.select = true;
    accounts.push_back(account);
  }
  try {
    CheckWindow window;
    window.root().show();
    settle(1000);
    const double idle = ProcessUsage::status_mb("VmRSS");
    // Linux: 5 sets the peak to the size now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
      throw CannotRun("cannot reset the peak in /proc/self/clear_refs");
    clear.close();
    window.check(accounts);
    settle(300);  // the list painted
    std::printf("%.3f %.3f\n", idle, ProcessUsage::status_mb("VmHWM"));
    return 0;
  } catch (const CannotRun& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

Memory memory_of_check(const std::vector<Account>& accounts) {
  QStringList args = {QString::fromLatin1(MEMORY_CHILD), accounts.front().imap_port};
  for (const Account& account : accounts) args << account.email << account.password;
  QProcess child;
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.start(QCoreApplication::applicationFilePath(), args);
  if (!child.waitForFinished(300000)) {
    child.kill();
    child.waitForFinished();
    throw CannotRun("the memory child did not finish");
  }
  const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || words.size() != 2)
    throw CannotRun("the memory child failed: " +
                    child.readAllStandardError().trimmed().toStdString());
  return {words[0].toDouble(), words[1].toDouble()};
}

// ---- the run

void run() {
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  const auto small = make_boxes(ACCOUNTS, {}, "s");
  const auto large = make_boxes(ACCOUNTS, filler_of(20 * 1024), "l");
  const quint16 server_port = small[0]->account().imap_port.toUShort();
  for (const auto& box : large) read_last(box->account(), false);  // warms the server's caches

  DelayProxy proxy(server_port, DELAY_MS);
  const std::vector<Account> accounts = accounts_of(small, proxy.port());
  const std::vector<Account> one = {accounts.front()};

  std::printf("%d ms each way (%d ms round trips) through a proxy to Dovecot; medians of %d\n",
              DELAY_MS, 2 * DELAY_MS, REPEATS);

  // 1. The check run.
  std::vector<Sample> check_one, check_all;
  {
    CheckWindow window;
    window.check(accounts);  // warms the server's caches; every message is seen from now on
    for (int r = 0; r < REPEATS; ++r) {
      check_one.push_back(measure(proxy, [&] { window.check(one); }));
      check_all.push_back(measure(proxy, [&] { window.check(accounts); }));
    }
  }
  const Medians c1 = medians(check_one);
  const Medians c8 = medians(check_all);
  const double check_ratio = c8.seconds / c1.seconds;
  std::printf("\n1. Check run, press to summary, last %d of %d small messages per account\n", LAST,
              MESSAGES);
  std::printf("   1 account:            %7.3f s, %5.1f round trips\n", c1.seconds, c1.round_trips);
  std::printf("   %d accounts:           %7.3f s, %5.1f round trips per account\n", ACCOUNTS,
              c8.seconds, c8.round_trips / ACCOUNTS);
  std::printf("   %d accounts / 1:        %7.2f (goal: at most %.1f)  %s\n", ACCOUNTS, check_ratio,
              TIME_GOAL, verdict(check_ratio <= TIME_GOAL));

  // 2. The reader against the minimal client, on each server.
  std::printf("\n2. One account, last %d messages\n", LAST);
  compare_with_minimal("Dovecot", proxy, one.front());
  if (const auto cyrus = cyrus_account(*small.front())) {
    DelayProxy cyrus_proxy(cyrus->imap_port.toUShort(), DELAY_MS);
    Account through = *cyrus;
    through.imap_port = QString::number(cyrus_proxy.port());
    read_last(through, false);  // warms the server's caches
    compare_with_minimal("Cyrus", cyrus_proxy, through);
  } else {
    std::printf("   Cyrus: not measured (no CYRUS_IMAPS_PORT in the test environment)\n");
  }

  // 3. The spam folder option on a server that has none.
  std::vector<Sample> plain, spam;
  for (int r = 0; r < REPEATS; ++r) {
    plain.push_back(measure(proxy, [&] { read_last(one.front(), false); }));
    spam.push_back(measure(proxy, [&] { read_last(one.front(), true); }));
  }
  const Medians p = medians(plain);
  const Medians s = medians(spam);
  const double extra_by_time = (s.seconds - p.seconds) / (2 * DELAY_MS / 1000.0);
  const double extra_counted = s.round_trips - p.round_trips;
  std::printf("\n3. \"Include Spam/Junk\", the server has no spam folder, last %d messages\n",
              LAST);
  std::printf("   without:                  %7.3f s, %5.1f round trips\n", p.seconds,
              p.round_trips);
  std::printf("   with:                     %7.3f s, %5.1f round trips\n", s.seconds,
              s.round_trips);
  std::printf("   extra round trips:        %7.0f counted, %.1f by time (difference / %d ms)\n",
              extra_counted, extra_by_time, 2 * DELAY_MS);
  std::printf("   (goal: at most %d more, counted)  %s\n", SPAM_GOAL_ROUND_TRIPS,
              verdict(extra_counted <= SPAM_GOAL_ROUND_TRIPS));

  // 4. Peak memory of the check, each in a fresh process.
  const std::vector<Account> large_accounts = accounts_of(large, proxy.port());
  std::vector<double> idle, peak_one, peak_all;
  for (int r = 0; r < MEMORY_REPEATS; ++r) {
    const Memory m1 = memory_of_check({large_accounts.front()});
    const Memory m8 = memory_of_check(large_accounts);
    idle.push_back(m1.idle_mb);
    idle.push_back(m8.idle_mb);
    peak_one.push_back(m1.peak_mb);
    peak_all.push_back(m8.peak_mb);
  }
  const double idle_mb = median(idle);
  const double one_mb = median(peak_one);
  const double all_mb = median(peak_all);
  std::printf(
      "\n4. Peak resident memory of the process during a check, last %d of %d messages of "
      "%.0f KB\n   (fresh process each, median of %d; the peak starts when the window is idle)\n",
      LAST, MESSAGES, (filler_of(20 * 1024).size() + 200) / 1024.0, MEMORY_REPEATS);
  std::printf("   window idle:              %7.1f MB (every child)\n", idle_mb);
  std::printf("   1 account:                %7.1f MB peak (%+.1f MB over idle)\n", one_mb,
              one_mb - idle_mb);
  std::printf("   %d accounts:               %7.1f MB peak (%+.1f MB over idle)\n", ACCOUNTS,
              all_mb, all_mb - idle_mb);
  std::printf("   %d accounts / 1:           %7.2f (over idle: %.2f)\n", ACCOUNTS, all_mb / one_mb,
              (all_mb - idle_mb) / std::max(0.1, one_mb - idle_mb));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && qstrcmp(argv[1], MEMORY_CHILD) == 0) return memory_child(argc, argv);
  QApplication app(argc, argv);
  if (!DovecotMailbox::available()) {
    std::fprintf(stderr, "run under scripts/testenv\n");
    return 2;
  }
  try {
    run();
  } catch (const CannotRun& e) {
    std::fprintf(stderr, "could not run: %s\n", e.what());
    return 1;
  }
  return 0;
}
