// SPDX-License-Identifier: GPL-3.0-or-later
// The new-mail announcement through the notification service on the test session bus.
#include "CorvantisApp.h"
#include "DesktopNotifier.h"
#include "MemoryCredentialStore.h"
#include "RecordingDialogs.h"
#include "TempWorkDir.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QWidget>

namespace {

// Checks that one send_notification call reaches two places: the notification service, whose
// requests are read back from the log file named by NOTIFY_LOG, and the message box, which
// RecordingDialogs keeps in `shown`. A test calls start() with its notifier before it sends
// anything, then finds its request by a text in the body. Without the log, or with
// CORVANTIS_TEST_NOTIFY set to 0, the tests are skipped.
struct NotificationFixture : testing::Test {
  TempWorkDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  QWidget root;
  std::unique_ptr<CorvantisApp> app;

  void SetUp() override {
    if (qEnvironmentVariable("NOTIFY_LOG").isEmpty() ||
        qEnvironmentVariable("CORVANTIS_TEST_NOTIFY") == QLatin1String("0"))
      GTEST_SKIP() << "needs the notification service of scripts/testenv";
  }
  void start(std::shared_ptr<Notifier> notifier) {
    app = std::make_unique<CorvantisApp>(
        &root, AppServices{std::make_shared<MemoryCredentialStore>(), dialogs, notifier});
  }
  // The logged request whose message mentions `token`, if one arrives.
  static std::optional<QJsonObject> request_with(const QString& token, int timeout_ms = 30000) {
    std::optional<QJsonObject> found;
    wait_until(
        [&] {
          // Read afresh at each poll. A line still half written does not parse and gives an empty
          // object without a match, so a later poll picks it up; of several matches the last wins.
          QFile log(qEnvironmentVariable("NOTIFY_LOG"));
          if (!log.open(QIODevice::ReadOnly)) return false;
          for (const QByteArray& line : log.readAll().split('\n')) {
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.value("body").toString().contains(token)) found = request;
          }
          return found.has_value();
        },
        timeout_ms);
    return found;
  }
};

EmailRecord new_message(const QString& subject) {
  EmailRecord r;
  r.subject = subject;
  r.message_id = subject;
  r.is_new = true;
  return r;
}

}  // namespace

TEST_F(NotificationFixture, RequestGoesToTheSessionBusEscapedThenTheBox) {
  EXPECT_TRUE(DesktopNotifier::service_available());
  start(std::make_shared<DesktopNotifier>());
  // Short enough to stay whole: subjects are cut to 50 characters.
  const QString token = QUuid::createUuid().toString(QUuid::Id128).left(16);
  // The text before the token has 19 characters, so 16 more make 35. The full 32-digit id would
  // make 51 and be cut.
  const QString subject = "<b>Tom & Jerry</b> " + token;
  std::vector<EmailRecord> records = {new_message(subject)};
  // Seven records, of which five are listed: the subject and n2 to n5. That leaves n6 and n7 for
  // "...and 2 more".
  for (int i = 2; i <= 7; ++i) records.push_back(new_message(QStringLiteral("n%1").arg(i)));

  app->send_notification(7, records);

  const auto request = request_with(token);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->value("app_name").toString(), "Corvantis");
  EXPECT_EQ(request->value("summary").toString(), "📬 Corvantis: 7 New Email(s)!");
  // The notification's body has the markup characters escaped, while the box below shows the
  // subject as it is.
  EXPECT_EQ(request->value("body").toString(),
            "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; " + token + "\nn2\nn3\nn4\nn5\n...and 2 more");
  EXPECT_EQ(request->value("expire_timeout").toInt(), 10000);
  // Asserted, not expected, because the next lines index the first box.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "info");
  EXPECT_EQ(dialogs->shown[0].title, "📬 New Emails");
  EXPECT_EQ(dialogs->shown[0].text,
            "7 new email(s) found!\n\n" + subject + "\nn2\nn3\nn4\nn5\n...and 2 more");
}

TEST_F(NotificationFixture, WithoutSubjectsTheMessageSaysSo) {
  start(std::make_shared<DesktopNotifier>());
  // A count with no record marked new: the box has an empty summary, the notification a
  // stand-in text.
  app->send_notification(3, {});
  const auto request = request_with(QStringLiteral("You have new emails."));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->value("body").toString(), "You have new emails.");
  EXPECT_EQ(request->value("summary").toString(), "📬 Corvantis: 3 New Email(s)!");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, "3 new email(s) found!\n\n");
}

TEST_F(NotificationFixture, WithoutAServiceOnlyTheBox) {
  start(nullptr);
  const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
  app->send_notification(1, {new_message(token)});
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, "1 new email(s) found!\n\n" + token);
  // Passing means waiting out the whole timeout, so it is 300 ms here and not the default 30
  // seconds.
  EXPECT_FALSE(request_with(token, 300));
}
