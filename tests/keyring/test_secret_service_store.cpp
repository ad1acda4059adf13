// SPDX-License-Identifier: GPL-3.0-or-later
// The Secret Service store against a real gnome-keyring on a private session bus.
#include "AccountsFile.h"
#include "AccountsStorage.h"
#include "CorvantisApp.h"
#include "PrivateCollection.h"
#include "RecordingDialogs.h"
#include "SecretServiceStore.h"
#include "TempWorkDir.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWidget>
#include <cstdlib>

namespace {

#define REQUIRE_KEYRING() \
  if (qEnvironmentVariableIsEmpty("TESTENV_DIR")) GTEST_SKIP() << "run under scripts/testenv"

using Unlock = CredentialStore::Unlock;

// A user name no other test uses, so tests may run in parallel on one keyring.
QString unique_user(const char* tag) {
  return QStringLiteral("%1-%2@example.test").arg(tag, QUuid::createUuid().toString(QUuid::Id128));
}

std::optional<QString> secret_of(SecretServiceStore& store, const QString& user,
                                 const QString& service = CREDENTIAL_SERVICE) {
  const auto entry = store.read(service, user, Unlock::DontAsk);
  return entry ? std::optional(entry->secret) : std::nullopt;
}

QStringList directories_of(SecretServiceStore& store, const QString& user) {
  const auto entry = store.read(CREDENTIAL_SERVICE, user, Unlock::DontAsk);
  return entry ? entry->directories : QStringList{QStringLiteral("<no entry>")};
}

// What `secret-tool` prints about the program's entries of `user`, as the user would look. (Not
// every entry of the service: tests beside this one remove theirs, or keep them locked.)
QByteArray listed(const QString& user) {
  QProcess search;
  search.setProcessChannelMode(QProcess::MergedChannels);
  search.start(QStringLiteral("secret-tool"),
               {"search", "--all", "service", CREDENTIAL_SERVICE, "username", user});
  search.waitForFinished(30000);
  return search.readAll();
}

// An entry made by hand, as a user following an older README would.
void store_by_hand(const QString& user, const QByteArray& secret) {
  QProcess tool;
  tool.start(QStringLiteral("secret-tool"),
             {"store", "--label=by hand", "service", CREDENTIAL_SERVICE, "username", user});
  tool.write(secret);
  tool.closeWriteChannel();
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

Account account(const QString& email, const QString& password) {
  Account a = DEFAULTS;
  a.email = email;
  a.password = password;
  return a;
}

// Puts the main window on screen and lets the tasks posted at start run: the start's boxes come
// over the window once it is there.
void show_and_settle(QWidget& root, CorvantisApp& app) {
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  wait_until([&] { return app.ui_queue().pending() == 0; }, 60000);
}

}  // namespace

TEST(SecretServiceStore, WritesReplacesAndReadsEntries) {
  REQUIRE_KEYRING();
  SecretServiceStore store;
  const QString user = unique_user("Jörg");
  EXPECT_EQ(secret_of(store, user), std::nullopt);
  store.write(CREDENTIAL_SERVICE, user, QStringLiteral("pässwörd 📧 with spaces"), "/one");
  EXPECT_EQ(secret_of(store, user), QStringLiteral("pässwörd 📧 with spaces"));
  store.write(CREDENTIAL_SERVICE, user, QStringLiteral("second"), "/two");
  EXPECT_EQ(secret_of(store, user), QStringLiteral("second"));
  EXPECT_EQ(directories_of(store, user), (QStringList{"/one", "/two"}));
  EXPECT_EQ(secret_of(store, user.toLower()), std::nullopt) << "letter case counts";
  EXPECT_EQ(secret_of(store, user, QStringLiteral("Other service")), std::nullopt);
  store.write(CREDENTIAL_SERVICE, user, QString(), "/one");
  EXPECT_EQ(secret_of(store, user), QString());
  EXPECT_EQ(directories_of(store, user), (QStringList{"/one", "/two"}));
  // Still one entry, under the names an older version used.
  const QByteArray shown = listed(user);
  EXPECT_EQ(shown.count(("attribute.username = " + user).toUtf8()), 1) << shown.toStdString();
  EXPECT_TRUE(shown.contains("schema = org.freedesktop.Secret.Generic")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(
      ("attribute." + SecretServiceStore::directory_attribute("/one") + " = /one").toUtf8()))
      << shown.toStdString();
  store.remove(CREDENTIAL_SERVICE, user);
}

TEST(SecretServiceStore, RemovesOneEntryAndNoOther) {
  REQUIRE_KEYRING();
  SecretServiceStore store;
  const QString user = unique_user("gone");
  const QString upper = user.toUpper();
  store.write(CREDENTIAL_SERVICE, user, QStringLiteral("removed"), "/d");
  store.write(CREDENTIAL_SERVICE, upper, QStringLiteral("kept: letter case counts"), "/d");
  store.write(QStringLiteral("Other service"), user, QStringLiteral("kept: another service"), "/d");
  store.remove(CREDENTIAL_SERVICE, user);
  EXPECT_EQ(secret_of(store, user), std::nullopt);
  EXPECT_EQ(secret_of(store, upper), QStringLiteral("kept: letter case counts"));
  EXPECT_EQ(secret_of(store, user, QStringLiteral("Other service")),
            QStringLiteral("kept: another service"));
  EXPECT_NO_THROW(store.remove(CREDENTIAL_SERVICE, user)) << "no entry is no error";
  EXPECT_NO_THROW(store.release(CREDENTIAL_SERVICE, user, "/d")) << "no entry is no error";
  store.remove(CREDENTIAL_SERVICE, upper);
  store.remove(QStringLiteral("Other service"), user);
}

// libsecret takes names and secrets as C strings: a NUL would cut a name short into another
// account's, so names with control characters and secrets with a NUL are refused.
TEST(SecretServiceStore, RefusesWhatACStringCannotHold) {
  REQUIRE_KEYRING();
  SecretServiceStore store;
  const QString user = unique_user("nul");
  store.write(CREDENTIAL_SERVICE, user, QStringLiteral("the right one"), "/d");
  for (const QChar control : {QChar(0), QChar(1), QChar(0x7f), QChar(0x85)}) {
    const QString longer = user + control + QStringLiteral("evil");
    EXPECT_THROW(store.write(CREDENTIAL_SERVICE, longer, QStringLiteral("wrong"), "/d"),
                 CredentialStoreError)
        << int(control.unicode());
    EXPECT_THROW(store.read(CREDENTIAL_SERVICE, longer, Unlock::Ask), CredentialStoreError)
        << int(control.unicode());
    EXPECT_THROW(store.record_use(CREDENTIAL_SERVICE, longer, "/e"), CredentialStoreError)
        << int(control.unicode());
    EXPECT_THROW(store.release(CREDENTIAL_SERVICE, longer, "/d"), CredentialStoreError)
        << int(control.unicode());
    EXPECT_THROW(store.remove(CREDENTIAL_SERVICE, longer), CredentialStoreError)
        << int(control.unicode());
  }
  const QString cut = QStringLiteral("the right one") + QChar(0) + QStringLiteral(" and more");
  try {
    store.write(CREDENTIAL_SERVICE, user, cut, "/d");
    ADD_FAILURE() << "a secret with a NUL was stored";
  } catch (const CredentialStoreError& e) {
    EXPECT_EQ(std::string(e.what()).find("right one"), std::string::npos) << e.what();
  }
  EXPECT_EQ(secret_of(store, user), QStringLiteral("the right one"));
  EXPECT_EQ(directories_of(store, user), QStringList{"/d"});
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
  show_and_settle(root, app);
  EXPECT_TRUE(dialogs->shown.empty());
  SecretServiceStore store;
  for (const QString& user : {a.email, b.email}) store.remove(CREDENTIAL_SERVICE, user);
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
  store.write(CREDENTIAL_SERVICE, elsewhere, QStringLiteral("another directory's"), "/elsewhere");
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
  app.grid->add_row(account(again, QStringLiteral("typed again")));
  app.save_accounts_to_file();

  EXPECT_EQ(secret_of(store, deleted), std::nullopt);
  EXPECT_EQ(secret_of(store, kept), QStringLiteral("secret"));
  EXPECT_EQ(secret_of(store, again), QStringLiteral("typed again"));
  EXPECT_EQ(secret_of(store, elsewhere), QStringLiteral("another directory's"));
  EXPECT_TRUE(listed(kept).contains(kept.toUtf8()));
  EXPECT_FALSE(listed(deleted).contains(deleted.toUtf8()));
  for (const QString& user : {kept, again, elsewhere}) store.remove(CREDENTIAL_SERVICE, user);
  EXPECT_EQ(dialogs->of_kind("warning").size(), 0u);
}

// Two working directories list one address (started from the menu and from a terminal): the
// entry stays while either uses it, a password changed in one is the other's too, and the
// entry goes once both have dropped the address.
TEST(SecretServiceStore, TwoDirectoriesShareAnEntryUntilBothDropIt) {
  REQUIRE_KEYRING();
  SecretServiceStore store;
  QTemporaryDir one, two;
  AccountsStorage first(store, one.filePath(CONFIG_FILE)), second(store, two.filePath(CONFIG_FILE));
  const QString shared = unique_user("shared"), own = unique_user("own");

  first.save({account(shared, "set in one")});
  // The second directory's file names the address too; loading it there records the second.
  QFile file(two.filePath(CONFIG_FILE));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(AccountsFile::serialize({account(shared, ""), account(own, "")}));
  file.close();
  store.write(CREDENTIAL_SERVICE, own, "the second's own", second.directory());
  EXPECT_EQ(second.load().accounts.at(0).password, "set in one");
  QStringList both{first.directory(), second.directory()};
  both.sort();
  EXPECT_EQ(directories_of(store, shared), both);

  second.save({account(shared, "changed in two"), account(own, "the second's own")});
  EXPECT_EQ(first.load().accounts.at(0).password, "changed in two");

  EXPECT_TRUE(first.save({}).passwords_not_removed.isEmpty());
  EXPECT_EQ(directories_of(store, shared), QStringList{second.directory()});
  EXPECT_EQ(second.load().accounts.at(0).password, "changed in two");

  second.save({account(own, "the second's own")});
  EXPECT_EQ(secret_of(store, shared), std::nullopt) << "no directory uses it any more";
  EXPECT_EQ(secret_of(store, own), "the second's own");
  store.remove(CREDENTIAL_SERVICE, own);
}

// An entry without a record (an older version's, another tool's, or made by hand) is never
// removed: a directory that loads it, writes it and drops its address leaves it in place.
TEST(SecretServiceStore, AnEntryMadeByHandIsNeverRemoved) {
  REQUIRE_KEYRING();
  SecretServiceStore store;
  TempWorkDir dir;
  AccountsStorage storage(store);
  const QString user = unique_user("by-hand");
  store_by_hand(user, "typed in a terminal");
  dir.write(CONFIG_FILE, AccountsFile::serialize({account(user, "")}));

  EXPECT_EQ(storage.load().accounts.at(0).password, "typed in a terminal");
  storage.save({account(user, "changed in the table")});
  EXPECT_EQ(directories_of(store, user), QStringList{}) << "still without a record";
  storage.save({});
  EXPECT_EQ(secret_of(store, user), "changed in the table");
  EXPECT_TRUE(listed(user).contains(user.toUtf8()));
  store.remove(CREDENTIAL_SERVICE, user);
}

// A locked keyring (the unlock question dismissed at login, or the desktop's Lock) is not an
// empty one: the start says which passwords it could not read, and no save writes over them,
// whether the keyring is unlocked before the save or only after it.
TEST(SecretServiceStore, ALockedKeyringLosesNoPassword) {
  REQUIRE_KEYRING();
  for (const bool unlocked_before_save : {false, true}) {
    SCOPED_TRACE(unlocked_before_save ? "unlocked before the save" : "unlocked after the save");
    PrivateCollection collection;
    auto store = std::make_shared<SecretServiceStore>(QString::fromStdString(collection.path()));
    auto dialogs = std::make_shared<RecordingDialogs>();
    TempWorkDir dir;
    const QString locked = unique_user("locked"), missing = unique_user("missing");
    {
      QWidget root;
      CorvantisApp app(&root, AppServices{store, dialogs});
      app.grid->load_accounts({account(locked, "the only copy")});
      app.save_accounts_to_file();
    }
    dir.write(CONFIG_FILE, AccountsFile::serialize({account(locked, ""), account(missing, "")}));
    collection.lock();

    // Unread, asking or not, without waiting for an answer; nothing found in the locked
    // collection that new entries go to may be an entry hidden there, so it is unread too.
    for (const QString& user : {locked, missing})
      for (const Unlock unlock : {Unlock::Ask, Unlock::DontAsk})
        EXPECT_THROW(store->read(CREDENTIAL_SERVICE, user, unlock), CredentialUnreadableError);

    QWidget root;
    CorvantisApp app(&root, AppServices{store, dialogs});
    show_and_settle(root, app);
    const auto warnings = dialogs->of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "Passwords not loaded");
    EXPECT_EQ(warnings[0].text,
              "The passwords of these accounts could not be read from the secret store (the "
              "keyring stays locked), so they were not loaded; the stored passwords are kept "
              "until you type new ones:\n\n" +
                  locked + "\n" + missing);
    EXPECT_EQ(app.grid->get_row_data(0).password, "");

    if (unlocked_before_save) collection.unlock();
    app.save_accounts_to_file();
    EXPECT_EQ(app.status_var.value(), QStringLiteral("💾 Saved 2 account(s)"));
    if (!unlocked_before_save) collection.unlock();
    EXPECT_EQ(secret_of(*store, locked), "the only copy");
    EXPECT_EQ(secret_of(*store, missing), std::nullopt) << "nothing made while it was locked";

    dialogs->shown.clear();
    QWidget next_root;
    CorvantisApp next(&next_root, AppServices{store, dialogs});
    EXPECT_EQ(next.grid->get_row_data(0).password, "the only copy");
    EXPECT_TRUE(dialogs->of_kind("warning").empty());
  }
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
          store.read(CREDENTIAL_SERVICE, QStringLiteral("a@x"), Unlock::Ask);
        } catch (const CredentialUnreadableError&) {
        } catch (const CredentialStoreError&) {
          ++failures;
        }
        try {
          store.write(CREDENTIAL_SERVICE, QStringLiteral("a@x"), QStringLiteral("pw"), "/d");
        } catch (const CredentialStoreError& e) {
          if (!std::string(e.what()).empty() &&
              std::string(e.what()).find("pw") == std::string::npos)
            ++failures;
        }
        std::exit(failures == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
