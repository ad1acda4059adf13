// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsFile.h"
#include "AccountsStorage.h"
#include "MemoryCredentialStore.h"
#include "ReadOnlyDirectory.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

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
  store.put(CREDENTIAL_SERVICE, "a@x", "older");
  store.put(CREDENTIAL_SERVICE, "b@x", "pb");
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

// A save removes the entries of the addresses that the table held at its last load and no
// longer holds, exactly those: letter case counts, as in the store's user names, and the entry
// of an address the table never held stays (another working directory may use it).
TEST(AccountsStorageRemoval, ASaveRemovesTheEntriesOfAddressesTakenOutOfTheTable) {
  struct Case {
    const char* what;
    std::vector<const char*> loaded;  // the addresses of the file at the last load
    std::vector<const char*> saved;   // the addresses of the table at the save
    QStringList removed;
  };
  const Case cases[] = {
      {"a deleted row", {"a@x", "b@x", "c@x"}, {"a@x", "c@x"}, {"b@x"}},
      {"every row deleted", {"a@x", "b@x"}, {}, {"a@x", "b@x"}},
      {"a row deleted and its address added again", {"a@x", "b@x"}, {"b@x", "a@x"}, {}},
      {"one of two rows with one address", {"a@x", "a@x"}, {"a@x"}, {}},
      {"an address changed", {"a@x"}, {"new@x"}, {"a@x"}},
      {"an address changed in letter case", {"Bob@x"}, {"bob@x"}, {"Bob@x"}},
      {"one of two addresses that differ in case", {"A@x", "a@x"}, {"a@x"}, {"A@x"}},
      {"spaces around an address in the file", {" a@x "}, {"a@x"}, {}},
  };
  for (const Case& c : cases) {
    TempWorkDir dir;
    MemoryCredentialStore store;
    AccountsStorage storage{store};
    // Recorded here too: only the table's addresses decide what a save releases.
    store.put(CREDENTIAL_SERVICE, "elsewhere@x", "another directory's", {storage.directory()});
    store.put("Other program", "b@x", "not ours", {storage.directory()});
    QByteArray file = "[";
    for (const char* address : c.loaded) {
      file += QByteArray(file.size() > 1 ? "," : "") + "{\"email\": \"" + address + "\"}";
      store.put(CREDENTIAL_SERVICE, QString::fromUtf8(address).trimmed(), "stored",
                {storage.directory()});
    }
    dir.write(CONFIG_FILE, file + "]");
    storage.load();
    std::vector<Account> table;
    for (const char* address : c.saved) table.push_back(account(address, "typed"));

    const auto result = storage.save(table);
    EXPECT_TRUE(result.passwords_not_removed.isEmpty()) << c.what;
    QStringList left;
    for (const auto& [key, secret] : store.entries().asKeyValueRange())
      if (key.first == CREDENTIAL_SERVICE) left << key.second;
    left.sort();
    QStringList expected{"elsewhere@x"};
    for (const char* address : c.loaded)
      if (!c.removed.contains(QString::fromUtf8(address)))
        expected << QString::fromUtf8(address).trimmed();
    for (const char* address : c.saved) expected << QString::fromUtf8(address);
    expected.removeDuplicates();
    expected.sort();
    EXPECT_EQ(left, expected) << c.what;
    EXPECT_TRUE(store.entries().contains({"Other program", "b@x"})) << c.what;
  }
}

TEST_F(StorageFixture, RemovalsFollowTheTableFromSaveToSave) {
  store.put(CREDENTIAL_SERVICE, "typed-and-deleted@x", "another directory's",
            {storage.directory()});
  // Without a file the table holds nothing of its own: a row added and deleted before any save
  // leaves the entry of its address alone.
  storage.load_nothing();
  storage.save({account("a@x", "pa"), account("b@x", "pb")});
  EXPECT_EQ(secret("typed-and-deleted@x"), "another directory's");

  // After a save, the saved table is what later saves compare with.
  storage.save({account("a@x", "pa")});
  EXPECT_EQ(secret("b@x"), std::nullopt);
  storage.save({account("a@x", "pa"), account("b@x", "again")});
  EXPECT_EQ(secret("b@x"), "again");

  // A reload without a file starts a table of its own: the earlier one's entries stay.
  QFile::remove(dir.file(CONFIG_FILE));
  storage.load_nothing();
  storage.save({account("c@x", "pc")});
  EXPECT_EQ(secret("a@x"), "pa");
  EXPECT_EQ(secret("b@x"), "again");
}

TEST_F(StorageFixture, EntriesTheFileStillNamesStayUntilItIsWritten) {
  storage.save({account("a@x", "pa"), account("b@x", "pb")});
  {
    ReadOnlyDirectory read_only(dir.path());
    EXPECT_THROW(storage.save({account("a@x", "pa")}), StateFileError);
  }
  EXPECT_EQ(secret("b@x"), "pb") << "the old file, which names b@x, is still there";
  EXPECT_EQ(storage.load().accounts.at(1).password, "pb");
  storage.save({account("a@x", "pa")});
  EXPECT_EQ(secret("b@x"), std::nullopt);
}

// The store was out of reach at the load, so the table never held the password; correcting
// the address must not remove the one copy of it.
TEST_F(StorageFixture, AnAddressWhosePasswordWasNeverReadKeepsItsEntry) {
  storage.save({account("a@x", "the real one")});
  store.set_reachable(false);
  storage.load();
  store.set_reachable(true);
  storage.save({account("a@y", "")});
  EXPECT_EQ(secret("a@x"), "the real one");
}

TEST_F(StorageFixture, ARemovalTheStoreRefusesIsReportedAndTriedAgainLater) {
  storage.save({account("a@x", "pa"), account("b@x", "pb"), account("c@x", "pc")});
  store.set_reachable(false);
  const auto refused = storage.save({account("a@x", "pa")});
  EXPECT_EQ(refused.passwords_not_removed, (QStringList{"b@x", "c@x"}));
  EXPECT_FALSE(refused.store_error.isEmpty());
  EXPECT_FALSE(refused.store_error.contains("pb"));

  // Still to be removed after a reload, unless the address is back in the table.
  storage.load();
  store.set_reachable(true);
  const auto saved = storage.save({account("a@x", "pa"), account("c@x", "back")});
  EXPECT_TRUE(saved.passwords_not_removed.isEmpty());
  EXPECT_EQ(secret("b@x"), std::nullopt);
  EXPECT_EQ(secret("c@x"), "back");
  EXPECT_TRUE(storage.removals_pending().isEmpty());
}

// A save that drops an address takes only its own directory off the entry; the entry goes when
// no directory is left, and an entry without a record stays whatever happens to it.
TEST(AccountsStorageRecords, ADroppedAddressReleasesOnlyThisDirectory) {
  struct Case {
    const char* what;
    QStringList before;  // the entry's record; "here" stands for this directory
    std::optional<QStringList> after;
  };
  const Case cases[] = {
      {"used here alone", {"here"}, std::nullopt},
      {"used here and elsewhere", {"here", "/elsewhere"}, QStringList{"/elsewhere"}},
      {"used elsewhere alone", {"/elsewhere"}, QStringList{"/elsewhere"}},
      {"without a record", {}, QStringList{}},
  };
  for (const Case& c : cases) {
    TempWorkDir dir;
    MemoryCredentialStore store;
    AccountsStorage storage{store};
    const auto here = [&](QStringList list) {
      list.replaceInStrings(QStringLiteral("here"), storage.directory());
      list.sort();
      return list;
    };
    store.put(CREDENTIAL_SERVICE, "a@x", "stored", here(c.before));
    dir.write(CONFIG_FILE, AccountsFile::serialize({account("a@x", ""), account("b@x", "")}));
    EXPECT_EQ(storage.load().accounts.at(0).password, "stored") << c.what;
    storage.save({account("a@x", ""), account("b@x", "pb")});
    EXPECT_EQ(store.entries().value({CREDENTIAL_SERVICE, "a@x"}), "") << c.what;

    const auto result = storage.save({account("b@x", "pb")});
    EXPECT_TRUE(result.passwords_not_removed.isEmpty()) << c.what;
    if (c.after) {
      EXPECT_EQ(store.directories(CREDENTIAL_SERVICE, "a@x"), here(*c.after)) << c.what;
      EXPECT_TRUE(store.entries().contains({CREDENTIAL_SERVICE, "a@x"})) << c.what;
    } else {
      EXPECT_FALSE(store.entries().contains({CREDENTIAL_SERVICE, "a@x"})) << c.what;
    }
    EXPECT_EQ(store.directories(CREDENTIAL_SERVICE, "b@x"), QStringList{storage.directory()})
        << c.what << ": a new entry records its directory";
  }
}

// A load records its directory on the recorded entries it reads, so that another directory
// dropping the address leaves the entry; one without a record is left without.
TEST_F(StorageFixture, ALoadRecordsItsDirectoryOnRecordedEntries) {
  store.put(CREDENTIAL_SERVICE, "shared@x", "ps", {"/elsewhere"});
  store.put(CREDENTIAL_SERVICE, "by-hand@x", "ph");
  dir.write(CONFIG_FILE, AccountsFile::serialize({account("shared@x", ""), account("by-hand@x", ""),
                                                  account("typed@x", "in the file")}));
  storage.load();
  QStringList both{"/elsewhere", storage.directory()};
  both.sort();
  EXPECT_EQ(store.directories(CREDENTIAL_SERVICE, "shared@x"), both);
  EXPECT_EQ(store.directories(CREDENTIAL_SERVICE, "by-hand@x"), QStringList{});
  store.release(CREDENTIAL_SERVICE, "shared@x", "/elsewhere");
  EXPECT_EQ(secret("shared@x"), "ps");
}

// The directory is the one that holds the file, by its canonical path: a link to it or a
// relative name is the same directory, and so records the same.
TEST_F(StorageFixture, TheDirectoryIsNamedByItsCanonicalPath) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
  ASSERT_TRUE(QFile::link(dir.file("real"), dir.file("link")));
  const QString real = QFileInfo(dir.file("real")).canonicalFilePath();
  EXPECT_EQ(AccountsStorage(store, dir.file("link/" + CONFIG_FILE)).directory(), real);
  EXPECT_EQ(AccountsStorage(store, "real/../link/" + CONFIG_FILE).directory(), real);
  EXPECT_EQ(storage.directory(), QFileInfo(dir.path()).canonicalFilePath());
}

// An entry that exists but stays locked is not a missing one: it is reported, its stored
// password is not written over nor removed, and the unlock question is put once per load.
TEST_F(StorageFixture, ALockedEntryIsUnreadNotMissing) {
  storage.save({account("a@x", "pa"), account("b@x", "pb"), account("c@x", "pc")});
  store.set_locked(CREDENTIAL_SERVICE, "a@x", true);
  store.set_locked(CREDENTIAL_SERVICE, "c@x", true);
  dir.write(CONFIG_FILE, AccountsFile::serialize({account("a@x", ""), account("b@x", ""),
                                                  account("c@x", ""), account("new@x", "")}));
  const auto loaded = storage.load();
  EXPECT_EQ(loaded.passwords_not_loaded, (QStringList{"a@x", "c@x"}));
  EXPECT_EQ(loaded.store_error, "the keyring stays locked");
  EXPECT_EQ(loaded.accounts.at(1).password, "pb") << "the store still answers for the others";
  EXPECT_EQ(loaded.accounts.at(3).password, "");
  EXPECT_EQ(store.unlock_requests(), 1);

  // Unlocked now (the user answered a later question): the empty passwords of the rows that
  // were never read are not written, nor is a dropped one's entry removed; a typed one is.
  store.set_locked(CREDENTIAL_SERVICE, "a@x", false);
  store.set_locked(CREDENTIAL_SERVICE, "c@x", false);
  const auto saved = storage.save({account("a@x", ""), account("b@x", "pb")});
  EXPECT_TRUE(saved.passwords_not_stored.isEmpty());
  EXPECT_TRUE(saved.passwords_not_removed.isEmpty());
  EXPECT_EQ(secret("a@x"), "pa");
  EXPECT_EQ(secret("c@x"), "pc");
  storage.save({account("a@x", "typed")});
  EXPECT_EQ(secret("a@x"), "typed");
}

// A typed password for an entry that stays locked is reported as not stored, after one
// question, and stays in the table for a later save.
TEST_F(StorageFixture, AWriteToALockedEntryIsReported) {
  storage.save({account("a@x", "pa"), account("b@x", "pb")});
  store.set_locked(CREDENTIAL_SERVICE, "a@x", true);
  store.set_locked(CREDENTIAL_SERVICE, "b@x", true);
  const auto saved = storage.save({account("a@x", "new a"), account("b@x", "new b")});
  EXPECT_EQ(saved.passwords_not_stored, (QStringList{"a@x", "b@x"}));
  EXPECT_EQ(saved.store_error, "the keyring stays locked");
  EXPECT_EQ(store.unlock_requests(), 1);
  EXPECT_EQ(secret("a@x"), "pa");
}

// A service that shows nothing of a locked collection (KeePassXC while its database is locked):
// the entries it hides are unread, not missing, and no save writes over them or makes new ones
// beside them; nor does a save ask to unlock for passwords it need not write.
TEST_F(StorageFixture, EntriesHiddenByALockedCollectionAreUnread) {
  storage.save({account("a@x", "the only copy")});
  dir.write(CONFIG_FILE, AccountsFile::serialize({account("a@x", ""), account("new@x", "")}));
  store.set_collection_locked(true);
  const auto loaded = storage.load();
  EXPECT_EQ(loaded.passwords_not_loaded, (QStringList{"a@x", "new@x"}));
  EXPECT_EQ(store.unlock_requests(), 1);

  const auto saved = storage.save({account("a@x", ""), account("new@x", "")});
  EXPECT_TRUE(saved.passwords_not_stored.isEmpty());
  EXPECT_EQ(store.unlock_requests(), 1);
  store.set_collection_locked(false);
  storage.save({account("a@x", ""), account("new@x", "")});
  EXPECT_EQ(secret("a@x"), "the only copy");
  EXPECT_EQ(secret("new@x"), std::nullopt);
}

// The grid hands out its addresses trimmed: spaces around one in the file do not count, at
// the look-up as at the save.
TEST_F(StorageFixture, SpacesAroundAnAddressInTheFileDoNotCount) {
  storage.save({account("a@x", "pa"), account("b@x", "the only copy")});
  store.set_locked(CREDENTIAL_SERVICE, "b@x", true);
  dir.write(CONFIG_FILE, R"([{"email": " a@x "}, {"email": "  b@x"}])");
  const auto loaded = storage.load();
  EXPECT_EQ(loaded.accounts.at(0).password, "pa");
  EXPECT_EQ(loaded.passwords_not_loaded, QStringList{"b@x"});

  store.set_locked(CREDENTIAL_SERVICE, "b@x", false);  // the user accepts a later question
  storage.save({account("a@x", "pa"), account("b@x", "")});
  EXPECT_EQ(secret("b@x"), "the only copy");
  EXPECT_EQ(store.entries().size(), 2) << "no entry under a name with spaces";
}

// An address whose password could not be read stays unread when its row is deleted, also over
// a reload, until a password is typed for it: added back empty, it writes nothing.
TEST(AccountsStorageUnread, AnUnreadAddressDroppedAndAddedBackKeepsItsPassword) {
  for (const bool reloaded : {false, true}) {
    SCOPED_TRACE(reloaded ? "reloaded between" : "saved between");
    TempWorkDir dir;
    MemoryCredentialStore store;
    AccountsStorage storage{store};
    storage.save({account("a@x", "the only copy"), account("b@x", "pb")});
    store.set_locked(CREDENTIAL_SERVICE, "a@x", true);
    storage.load();
    storage.save({account("b@x", "pb")});  // the row deleted
    if (reloaded) storage.load();
    store.set_locked(CREDENTIAL_SERVICE, "a@x", false);
    storage.save({account("a@x", ""), account("b@x", "pb")});  // added back, nothing typed
    EXPECT_EQ(store.entries().value({CREDENTIAL_SERVICE, "a@x"}), "the only copy");

    storage.save({account("a@x", "typed"), account("b@x", "pb")});
    storage.save({account("a@x", ""), account("b@x", "pb")});
    EXPECT_EQ(store.entries().value({CREDENTIAL_SERVICE, "a@x"}), "")
        << "once typed, the table knows the password";
  }
}

// A save writes only what changed in its table since it last read or wrote the store: a table
// left open in another directory does not put back the password changed here, and a locked
// keyring is not asked for passwords nobody changed.
TEST_F(StorageFixture, ASaveWritesOnlyThePasswordsThatChanged) {
  QTemporaryDir other_dir;
  AccountsStorage other(store, other_dir.filePath(CONFIG_FILE));
  storage.save({account("x@x", "old"), account("y@x", "py")});
  QFile file(other_dir.filePath(CONFIG_FILE));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(AccountsFile::serialize({account("x@x", "")}));
  file.close();
  ASSERT_EQ(other.load().accounts.at(0).password, "old");
  other.save({account("x@x", "new")});

  const int writes = store.writes();
  storage.save({account("x@x", "old"), account("y@x", "changed")});
  EXPECT_EQ(secret("x@x"), "new");
  EXPECT_EQ(secret("y@x"), "changed");
  EXPECT_EQ(store.writes(), writes + 1);

  store.set_locked(CREDENTIAL_SERVICE, "x@x", true);
  store.set_locked(CREDENTIAL_SERVICE, "y@x", true);
  const auto saved = storage.save({account("x@x", "old"), account("y@x", "changed")});
  EXPECT_TRUE(saved.passwords_not_stored.isEmpty());
  EXPECT_EQ(store.unlock_requests(), 0);
}
