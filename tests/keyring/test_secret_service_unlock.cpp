// SPDX-License-Identifier: GPL-3.0-or-later
// The Secret Service store with the default collection locked and an unlock question nobody
// answers, on a gnome-keyring of the test's own: the shared test keyring stays unlocked for the
// tests beside these.
#include "AccountsFile.h"
#include "AccountsStorage.h"
#include "PrivateKeyring.h"
#include "SecretServiceStore.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>
#include <QUuid>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Unlock = CredentialStore::Unlock;

// Short, as the limit is what is tested; the prompter never answers.
constexpr auto UNLOCK_LIMIT = 1s;
const char* const NO_ANSWER = "the unlock question had no answer within 1 s";

QString unique_user(const char* tag) {
  return QStringLiteral("%1-%2@example.test").arg(tag, QUuid::createUuid().toString(QUuid::Id128));
}

Account account(const QString& email, const QString& password) {
  Account a = DEFAULTS;
  a.email = email;
  a.password = password;
  return a;
}

// Runs `call`, which is to end by itself; a call that is still waiting after a minute would wait
// for ever, and ends the test program.
template <typename Call>
auto ends(Call call) {
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(60s) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: the call still waits for the unanswered unlock question\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  return result.get();
}

class SecretServiceUnlock : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!PrivateKeyring::unavailable().isEmpty()) return;
    keyring_ = new PrivateKeyring;
  }
  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
  }
  void SetUp() override {
    if (!keyring_) GTEST_SKIP() << PrivateKeyring::unavailable().toStdString();
  }
  void TearDown() override {
    if (keyring_) keyring_->unlock_default();
  }

  static PrivateKeyring* keyring_;
  SecretServiceStore store{QStringLiteral("default"), UNLOCK_LIMIT};
};

PrivateKeyring* SecretServiceUnlock::keyring_ = nullptr;

}  // namespace

// A service may show nothing of a locked collection (KeePassXC, while its database is locked),
// so nothing found while the default collection is locked is not "no entry": it is unread, and
// nothing is made there beside what it may hide.
TEST_F(SecretServiceUnlock, NothingFoundInALockedDefaultCollectionIsUnread) {
  const QString missing = unique_user("missing");
  keyring_->lock_default();
  EXPECT_THROW(store.read(CREDENTIAL_SERVICE, missing, Unlock::DontAsk), CredentialUnreadableError);
  try {
    ends([&] { store.write(CREDENTIAL_SERVICE, missing, "typed", "/d"); });
    ADD_FAILURE() << "an entry was made in a locked collection";
  } catch (const CredentialUnreadableError& e) {
    EXPECT_NE(std::string(e.what()).find(NO_ANSWER), std::string::npos) << e.what();
  }
  keyring_->unlock_default();
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, missing, Unlock::DontAsk), std::nullopt);
}

// With a prompter that takes the question and never answers (a desktop nobody sits at), the
// unlock is dismissed after the limit: the start goes on with the password unread, and the save
// keeps it.
TEST_F(SecretServiceUnlock, AnUnansweredQuestionEndsAtTheLimit) {
  const QString user = unique_user("unanswered");
  store.write(CREDENTIAL_SERVICE, user, "the only copy", "/d");
  keyring_->lock_default();
  for (int attempt = 0; attempt < 2; ++attempt) {  // a dismissed question leaves none behind
    try {
      ends([&] { return store.read(CREDENTIAL_SERVICE, user, Unlock::Ask); });
      ADD_FAILURE() << "read a locked entry";
    } catch (const CredentialUnreadableError& e) {
      EXPECT_NE(std::string(e.what()).find(NO_ANSWER), std::string::npos) << e.what();
    }
  }

  TempWorkDir dir;
  dir.write(CONFIG_FILE, AccountsFile::serialize({account(user, "")}));
  AccountsStorage storage(store);
  const auto loaded = ends([&] { return storage.load(); });
  EXPECT_EQ(loaded.passwords_not_loaded, QStringList{user});
  EXPECT_TRUE(loaded.store_error.contains(NO_ANSWER)) << loaded.store_error;
  keyring_->unlock_default();
  storage.save({account(user, "")});
  EXPECT_EQ(store.read(CREDENTIAL_SERVICE, user, Unlock::DontAsk)->secret, "the only copy");
  store.remove(CREDENTIAL_SERVICE, user);
}
