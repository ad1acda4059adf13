// SPDX-License-Identifier: GPL-3.0-or-later
// Sending a reply with 1,100 blind copies against the same reply without any, through a proxy
// that adds 50 ms in each direction (100 ms round trips), both in the same run: with
// PIPELINING the envelope goes in one write, so the blind copies should cost a few round trips
// more, not one each. The server takes 1,000 recipients a message (Postfix's default), so the
// last 100 go in a second transaction. Against Postfix when the test environment has one
// (POSTFIX_SUBMISSION_PORT), else against tests/servers/smtp_server.py with PIPELINING and
// that limit. Round trips are counted by the proxy. A missed goal is printed, not failed.
//   scripts/testenv build/release/bench/bench_smtp_send
#include "CapturingSmtpServer.h"
#include "DelayProxy.h"
#include "ReplySender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int BCC = 1100;
constexpr int DELAY_MS = 50;
constexpr int REPEATS = 3;
constexpr double GOAL = 1.5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figure {
  double seconds = 0;
  int round_trips = 0;
};

// One reply through the proxy, the median of REPEATS sends; false when a recipient was refused.
bool send_reply(const Account& account, const SmtpSettings& settings, const DelayProxy& proxy,
                const QStringList& bcc, Figure& figure) {
  const ReplyMessage reply{.from = account.email,
                           .to = "to@example.test",
                           .subject = "Re: many",
                           .in_reply_to = "<bench@example.test>",
                           .text = "Thanks!"};
  std::vector<double> seconds;
  for (int i = 0; i < REPEATS; ++i) {
    const int before = proxy.round_trips();
    QElapsedTimer clock;
    clock.start();
    const SendOutcome outcome = ReplySender(settings).send(account, reply, bcc);
    seconds.push_back(clock.nsecsElapsed() / 1e9);
    figure.round_trips = proxy.round_trips() - before;
    if (!outcome.all_accepted()) {
      std::fprintf(stderr, "%s\n", ReplySender::partly_sent_text(outcome, 10).toUtf8().constData());
      return false;
    }
  }
  figure.seconds = median(seconds);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) {
    std::fprintf(stderr, "run under scripts/testenv\n");
    return 2;
  }
  const bool postfix = !qEnvironmentVariableIsEmpty("POSTFIX_SUBMISSION_PORT");
  std::unique_ptr<CapturingSmtpServer> own;
  quint16 port = 0;
  if (postfix) {
    port = quint16(qEnvironmentVariableIntValue("POSTFIX_SUBMISSION_PORT"));
  } else {
    own = std::make_unique<CapturingSmtpServer>(
        CapturingSmtpServer::Options{.pipelining = true, .recipient_limit = 1000});
    if (!own->running()) {
      std::fprintf(stderr, "the test SMTP server did not start\n");
      return 2;
    }
    port = own->starttls_port();
  }
  DelayProxy proxy(port, DELAY_MS);
  Account account = DEFAULTS;
  account.email = "bob";
  account.password = "bob-secret";
  account.smtp_server = "localhost";
  account.smtp_port = QString::number(proxy.port());
  SmtpSettings settings;
  settings.extra_ca_certificates = QSslCertificate::fromPath(qEnvironmentVariable("TEST_CA_FILE"));

  QStringList bcc;
  for (int i = 1; i <= BCC; ++i)
    bcc << QStringLiteral("b%1@example.test").arg(i, 4, 10, QLatin1Char('0'));
  Figure alone, many;
  if (!send_reply(account, settings, proxy, {}, alone) ||
      !send_reply(account, settings, proxy, bcc, many))
    return 1;
  const double ratio = many.seconds / alone.seconds;
  std::printf("a reply through %s, %d ms each way, medians of %d\n",
              postfix ? "Postfix" : "the test SMTP server (PIPELINING, 1,000 a message)", DELAY_MS,
              REPEATS);
  std::printf("without BCC:     %6.3f s, %d round trips\n", alone.seconds, alone.round_trips);
  std::printf("with %d BCC:   %6.3f s, %d round trips\n", BCC, many.seconds, many.round_trips);
  std::printf("ratio:           %6.2fx (goal: at most %.1fx)%s\n", ratio, GOAL,
              ratio <= GOAL ? "" : "  MISSED");
  return 0;
}
