// The Secret Service store against a real, unlocked gnome-keyring on a private session bus.
#include "CorvantisApp.h"
#include "RecordingDialogs.h"
#include "SecretServiceStore.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>
#include <QUuid>
#include <QWidget>
#include <cstdlib>

namespace {

#define REQUIRE_KEYRING() \
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv"

// A user name no other test uses, so tests may run in parallel on one keyring.
QString unique_user(const char* tag) {
  return QStringLiteral("%1-%2@example.test").arg(tag, QUuid::createUuid().toString(QUuid::Id128));
}

}  // namespace

TEST(SecretServiceStore, WritesReplacesAndReadsEntries) {
  REQUIRE_KEYRING();
  SecretServiceStore store;
  const QString user = unique_user("Jörg");
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, user), std::nullopt);
  store.write(CREDENTIAL_SERVICE, user, QStringLiteral("pässwörd 📧 with spaces"));
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, user), QStringLiteral("pässwörd 📧 with spaces"));
  store.write(CREDENTIAL_SERVICE, user, QStringLiteral("second"));
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, user), QStringLiteral("second"));
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, user.toLower()), std::nullopt) << "letter case counts";
  EXPECT_EQ(store.read(QStringLiteral("Other service"), user), std::nullopt);
  store.write(CREDENTIAL_SERVICE, user, QString());
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, user), QString());
}

// Accounts saved by one start come back with their passwords at the next.
TEST(SecretServiceStore, AccountsRoundTripThroughTheKeyring) {
  REQUIRE_KEYRING();
  TempWorkDir dir;
  auto dialogs = std::make_shared<RecordingDialogs>();
  Account a = DEFAULTS;
  a.email = unique_user("alice");
  a.password = QStringLiteral("alice-secret");
  Account b = DEFAULTS;
  b.email = unique_user("carol");
  b.password = QStringLiteral("carol pass with spaces");
  {
    QWidget root;
    CorvantisApp app(&root, AppServices{nullptr, dialogs});
    app.grid->load_accounts({a, b});
    app.save_accounts_to_file();
    EXPECT_EQ(app.status_var.value(), QStringLiteral("💾 Saved 2 account(s)"));
  }
  EXPECT_FALSE(dir.read(CONFIG_FILE).contains("secret"));
  QWidget root;
  CorvantisApp app(&root, AppServices{nullptr, dialogs});
  ASSERT_EQ(app.grid->num_rows(), 2);
  EXPECT_EQ(app.grid->get_row_data(0).password, a.password);
  EXPECT_EQ(app.grid->get_row_data(1).password, b.password);
  EXPECT_TRUE(dialogs->shown.empty());
}

// Without a session bus the store reports a failure instead of hanging or crashing. Run in a
// child process: libsecret keeps its first bus connection for the life of the process.
TEST(SecretServiceStoreDeathTest, UnreachableServiceIsAnError) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvantis-test-bus");
        SecretServiceStore store;
        int failures = 0;
        try {
          store.read(CREDENTIAL_SERVICE, QStringLiteral("a@x"));
        } catch (const CredentialStoreError&) {
          ++failures;
        }
        try {
          store.write(CREDENTIAL_SERVICE, QStringLiteral("a@x"), QStringLiteral("pw"));
        } catch (const CredentialStoreError& e) {
          if (!std::string(e.what()).empty() &&
              std::string(e.what()).find("pw") == std::string::npos)
            ++failures;
        }
        std::exit(failures == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
