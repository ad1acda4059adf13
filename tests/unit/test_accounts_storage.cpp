#include "AccountsFile.h"
#include "AccountsStorage.h"
#include "MemoryCredentialStore.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>

namespace {

Account account(const char* email, const char* password) {
  Account a = DEFAULTS;
  a.email = QString::fromUtf8(email);
  a.password = QString::fromUtf8(password);
  return a;
}

struct StorageFixture : testing::Test {
  TempWorkDir dir;
  MemoryCredentialStore store;
  AccountsStorage storage{store};

  std::optional<QString> secret(const char* email) {
    return store.entries().contains({CREDENTIAL_SERVICE, QString::fromUtf8(email)})
               ? std::optional(
                     store.entries().value({CREDENTIAL_SERVICE, QString::fromUtf8(email)}))
               : std::nullopt;
  }
};

}  // namespace

TEST_F(StorageFixture, SavesPasswordsInTheStoreAndTheRestInTheFile) {
  const auto result = storage.save({account("a@x", "pa"), account("ü@x", "pü")});
  EXPECT_EQ(result.written, 2);
  EXPECT_TRUE(result.passwords_not_stored.isEmpty());
  EXPECT_EQ(secret("a@x"), "pa");
  EXPECT_EQ(secret("ü@x"), QStringLiteral("pü"));
  const QByteArray file = dir.read(CONFIG_FILE);
  EXPECT_FALSE(file.contains("pa\"")) << "no password in the file";
  const auto loaded = storage.load();
  ASSERT_EQ(loaded.accounts.size(), 2u);
  EXPECT_EQ(loaded.accounts[0].password, "pa");
  EXPECT_EQ(loaded.accounts[1].password, QStringLiteral("pü"));
}

TEST_F(StorageFixture, APasswordInTheFileIsUsedAndMovedToTheStoreAtTheNextSave) {
  dir.write(CONFIG_FILE, R"([{"email": "a@x", "password": "typed by hand"}, {"email": "b@x"}])");
  store.write(CREDENTIAL_SERVICE, "a@x", "older");
  store.write(CREDENTIAL_SERVICE, "b@x", "pb");
  const auto loaded = storage.load();
  EXPECT_EQ(loaded.accounts.at(0).password, "typed by hand");
  EXPECT_EQ(loaded.accounts.at(1).password, "pb");
  storage.save(loaded.accounts);
  EXPECT_EQ(secret("a@x"), "typed by hand");
  EXPECT_EQ(AccountsFile::parse(dir.read(CONFIG_FILE)).at(0).password, "");
}

TEST_F(StorageFixture, RowsWithOneAddressShareOneEntryAndTheLowerRowWins) {
  storage.save({account("same@x", "upper"), account("same@x", "lower")});
  EXPECT_EQ(secret("same@x"), "lower");
  const auto loaded = storage.load();
  EXPECT_EQ(loaded.accounts.at(0).password, "lower");
  EXPECT_EQ(loaded.accounts.at(1).password, "lower");
}

TEST_F(StorageFixture, ElementsWithoutAnAddressAreLoadedWithoutALookUp) {
  dir.write(CONFIG_FILE, R"([{"email": ""}, {"smtp_port": 587}])");
  const auto loaded = storage.load();
  EXPECT_EQ(loaded.accounts.size(), 2u);
  EXPECT_EQ(store.reads(), 0);
}

TEST_F(StorageFixture, AnUnreachableStoreIsReportedAndLosesNoPassword) {
  storage.save({account("a@x", "pa"), account("b@x", "pb")});
  store.set_reachable(false);

  // Saving: the file is written, the typed passwords are reported, once each.
  const auto saved =
      storage.save({account("a@x", "new"), account("c@x", ""), account("a@x", "new")});
  EXPECT_EQ(saved.written, 3);
  EXPECT_EQ(saved.passwords_not_stored, QStringList{"a@x"});
  EXPECT_FALSE(saved.store_error.isEmpty());
  EXPECT_FALSE(saved.store_error.contains("new"));
  EXPECT_EQ(store.writes(), 3) << "after the first failure the store is not asked again";

  // Loading: empty passwords, reported.
  storage.save({account("a@x", ""), account("b@x", "")});
  const auto loaded = storage.load();
  EXPECT_EQ(loaded.accounts.at(0).password, "");
  EXPECT_EQ(loaded.passwords_not_loaded, (QStringList{"a@x", "b@x"}));

  // Once the store is back, a save of those unknown (empty) passwords keeps the stored ones.
  store.set_reachable(true);
  storage.save({account("a@x", ""), account("b@x", "typed again")});
  EXPECT_EQ(secret("a@x"), "pa");
  EXPECT_EQ(secret("b@x"), "typed again");
  storage.load();
  storage.save({account("a@x", "")});
  EXPECT_EQ(secret("a@x"), "") << "after a load that could read it, an empty password is saved";
}

TEST_F(StorageFixture, AnUnparsableFileIsKeptAsideAndReported) {
  dir.write(CONFIG_FILE, "[{\"email\": ");
  // An older file may hold passwords: the copy is for its owner only, whatever the original.
  ASSERT_TRUE(QFile::setPermissions(dir.file(CONFIG_FILE), QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ReadGroup |
                                                               QFile::ReadOther));
  try {
    storage.load();
    ADD_FAILURE() << "loaded a broken file";
  } catch (const AccountsFileError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "a copy of the file was kept as email_accounts.json.unreadable-"),
              std::string::npos)
        << e.what();
  }
  ASSERT_EQ(dir.entries(CONFIG_FILE + ".unreadable-").size(), 1);
  EXPECT_EQ(dir.read(dir.entries(CONFIG_FILE + ".unreadable-").at(0)), QByteArray("[{\"email\": "));
  const QString copy = dir.file(dir.entries(CONFIG_FILE + ".unreadable-").at(0));
  const auto owner_only = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
  EXPECT_EQ(QFile::permissions(copy), owner_only);

  // The same content again reuses that copy; one an older version left readable is narrowed.
  ASSERT_TRUE(QFile::setPermissions(copy, owner_only | QFile::ReadGroup | QFile::ReadOther));
  EXPECT_THROW(storage.load(), AccountsFileError);
  EXPECT_EQ(dir.entries(CONFIG_FILE + ".unreadable-").size(), 1);
  EXPECT_EQ(QFile::permissions(copy), owner_only);
}
