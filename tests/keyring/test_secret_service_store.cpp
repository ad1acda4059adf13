// SPDX-License-Identifier: GPL-3.0-or-later
// The Secret Service store against a real, unlocked gnome-keyring on a private session bus.
#include "CorvantisApp.h"
#include "RecordingDialogs.h"
#include "SecretServiceStore.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>
#include <QProcess>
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

TEST(SecretServiceStore, RemovesOneEntryAndNoOther) {
  REQUIRE_KEYRING();
  SecretServiceStore store;
  const QString user = unique_user("gone");
  const QString upper = user.toUpper();
  store.write(CREDENTIAL_SERVICE, user, QStringLiteral("removed"));
  store.write(CREDENTIAL_SERVICE, upper, QStringLiteral("kept: letter case counts"));
  store.write(QStringLiteral("Other service"), user, QStringLiteral("kept: another service"));
  store.remove(CREDENTIAL_SERVICE, user);
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, user), std::nullopt);
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, upper), QStringLiteral("kept: letter case counts"));
  EXPECT_EQ(store.read(QStringLiteral("Other service"), user),
            QStringLiteral("kept: another service"));
  EXPECT_NO_THROW(store.remove(CREDENTIAL_SERVICE, user)) << "no entry is no error";
  store.remove(CREDENTIAL_SERVICE, upper);
  store.remove(QStringLiteral("Other service"), user);
}

// libsecret takes names and secrets as C strings: a NUL would cut a name short into another
// account's, so names with control characters and secrets with a NUL are refused.
TEST(SecretServiceStore, RefusesWhatACStringCannotHold) {
  REQUIRE_KEYRING();
  SecretServiceStore store;
  const QString user = unique_user("nul");
  store.write(CREDENTIAL_SERVICE, user, QStringLiteral("the right one"));
  for (const QChar control : {QChar(0), QChar(1), QChar(0x7f), QChar(0x85)}) {
    const QString longer = user + control + QStringLiteral("evil");
    EXPECT_THROW(store.write(CREDENTIAL_SERVICE, longer, QStringLiteral("wrong")),
                 CredentialStoreError)
        << int(control.unicode());
    EXPECT_THROW(store.read(CREDENTIAL_SERVICE, longer), CredentialStoreError)
        << int(control.unicode());
    EXPECT_THROW(store.remove(CREDENTIAL_SERVICE, longer), CredentialStoreError)
        << int(control.unicode());
  }
  const QString cut = QStringLiteral("the right one") + QChar(0) + QStringLiteral(" and more");
  try {
    store.write(CREDENTIAL_SERVICE, user, cut);
    ADD_FAILURE() << "a secret with a NUL was stored";
  } catch (const CredentialStoreError& e) {
    EXPECT_EQ(std::string(e.what()).find("right one"), std::string::npos) << e.what();
  }
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, user), QStringLiteral("the right one"));
  store.remove(CREDENTIAL_SERVICE, user);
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

// A deleted row's password leaves the keyring with the next save; the entries of other
// addresses, this table's or not, stay.
TEST(SecretServiceStore, DeletingARowAndSavingRemovesItsPassword) {
  REQUIRE_KEYRING();
  TempWorkDir dir;
  auto dialogs = std::make_shared<RecordingDialogs>();
  SecretServiceStore store;
  const QString kept = unique_user("kept"), deleted = unique_user("deleted"),
                again = unique_user("again"), elsewhere = unique_user("elsewhere");
  store.write(CREDENTIAL_SERVICE, elsewhere, QStringLiteral("another directory's"));
  {
    QWidget root;
    CorvantisApp app(&root, AppServices{nullptr, dialogs});
    Account a = DEFAULTS;
    a.password = QStringLiteral("secret");
    for (const QString& address : {kept, deleted, again}) {
      a.email = address;
      app.grid->add_row(a);
    }
    app.save_accounts_to_file();
  }
  QWidget root;
  CorvantisApp app(&root, AppServices{nullptr, dialogs});
  ASSERT_EQ(app.grid->num_rows(), 3);
  for (int row : {2, 1}) {  // `again`, then `deleted`, as the user deletes them
    app.grid->model_data()._on_focus(row, AccountsModel::EMAIL);
    dialogs->answers.push_back(true);
    app.delete_selected_row();
  }
  Account back = DEFAULTS;
  back.email = again;
  back.password = QStringLiteral("typed again");
  app.grid->add_row(back);
  app.save_accounts_to_file();

  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, deleted), std::nullopt);
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, kept), QStringLiteral("secret"));
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, again), QStringLiteral("typed again"));
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, elsewhere), QStringLiteral("another directory's"));
  // As the user would look: secret-tool lists the entries of the accounts kept, none of the
  // deleted one.
  const auto listed = [](const QString& user) {
    QProcess search;
    search.setProcessChannelMode(QProcess::MergedChannels);
    search.start(QStringLiteral("secret-tool"), {"search", "--all", "service", CREDENTIAL_SERVICE});
    search.waitForFinished(30000);
    return search.readAll().contains(user.toUtf8());
  };
  EXPECT_TRUE(listed(kept));
  EXPECT_FALSE(listed(deleted));
  for (const QString& user : {kept, again, elsewhere}) store.remove(CREDENTIAL_SERVICE, user);
  EXPECT_EQ(dialogs->of_kind("warning").size(), 0u);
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
