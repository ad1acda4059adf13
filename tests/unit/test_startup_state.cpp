// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up with the state files of the working directory, and the accounts commands.
#include "AccountsFile.h"
#include "CorvantisApp.h"
#include "MemoryCredentialStore.h"
#include "ReadOnlyDirectory.h"
#include "RecordingDialogs.h"
#include "SeenFile.h"
#include "TempWorkDir.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <map>
#include <memory>

namespace {

// Starts the application object on a temporary directory, with an in-memory credential store and
// recorded dialogs, and checks what it makes of the state files it finds. A test first puts files
// and passwords in place, then calls start(), then settle() where the queued start-up tasks
// matter, and finally looks at the files, the grid, the status line and the dialogs. The later
// tests go on to save and reload the accounts and check which passwords reach the store.
const QString START_TEXT = QStringLiteral("Ready — Double-click an email to view & reply");

struct StartFixture : testing::Test {
  TempWorkDir dir;
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  std::unique_ptr<QWidget> root;
  std::unique_ptr<CorvantisApp> app;

  CorvantisApp& start() {
    app.reset();
    root = std::make_unique<QWidget>();
    app = std::make_unique<CorvantisApp>(root.get(), AppServices{store, dialogs});
    return *app;
  }
  // Puts the window on screen, as the program does after the start, and lets the tasks posted
  // at start run (the start-up boxes among them).
  void settle() {
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    wait_until([&] { return app->ui_queue().pending() == 0; }, 60000);
  }
  // The grid's rows, as the grid reads them.
  std::vector<Account> rows() {
    std::vector<Account> out;
    for (int r = 0; r < app->grid->num_rows(); ++r) out.push_back(app->grid->get_row_data(r));
    return out;
  }
  void set_rows(const std::vector<Account>& accounts) { app->grid->load_accounts(accounts); }
  static QString today_stamp() { return QDate::currentDate().toString("yyyyMMdd"); }
};

Account account(const char* email, const char* password) {
  Account a = DEFAULTS;
  a.email = QString::fromUtf8(email);
  a.password = QString::fromUtf8(password);
  return a;
}

}  // namespace

TEST_F(StartFixture, FirstStartWithoutFiles) {
  start();
  settle();
  // The start writes the seen store even when it is empty; the replied list and the accounts file
  // are not created.
  EXPECT_EQ(dir.read(SEEN_FILE), QByteArray("{}"));
  EXPECT_FALSE(dir.exists(REPLIED_FILE));
  EXPECT_FALSE(dir.exists(CONFIG_FILE));
  EXPECT_EQ(app->status_var.value(),
            QStringLiteral("No saved accounts. Click ➕ Add Account to start."));
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(StartFixture, StateFilesThatAreNoRegularFilesAreNoFirstStart) {
  // A directory or a named pipe under a state file's name: reading fails and says so (a pipe
  // is not opened, which would block), and nothing is taken for a first start.
  ASSERT_TRUE(QDir(dir.path()).mkdir(CONFIG_FILE));
  ASSERT_TRUE(QDir(dir.path()).mkdir(REPLIED_FILE));
  ASSERT_EQ(mkfifo(dir.file(SEEN_FILE).toLocal8Bit().constData(), 0600), 0);
  start();
  settle();
  const auto errors = dialogs->of_kind("error");
  // Only the accounts file gives an error box; the two stores report through the warning checked
  // below.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, "Error");
  EXPECT_EQ(errors[0].text,
            "Failed to load: cannot read email_accounts.json: it is not a "
            "regular file");
  // The start text and not the hint to add an account: that hint is for a missing file, and here
  // something exists under the name.
  EXPECT_EQ(app->status_var.value(), START_TEXT);
  EXPECT_TRUE(QFileInfo(dir.file(CONFIG_FILE)).isDir()) << "left as it was";
  const auto warnings = dialogs->of_kind("warning");
  ASSERT_FALSE(warnings.empty());
  EXPECT_TRUE(warnings[0].text.contains("seen_emails.json")) << warnings[0].text.toStdString();
  EXPECT_TRUE(warnings[0].text.contains("replied_emails.json"));
  EXPECT_TRUE(app->replied_ids.isEmpty());
}

// Planted by another user who can write the directory (a project folder, anything under /tmp):
// a link to a file of the user's, or a file of the planter's own naming the user's address
// with a server of the planter's. Neither is read, written through or replaced; each is named
// with the reason, and the start goes on as with an unreadable file. A link that leads nowhere
// is a link too, not a first start.
TEST_F(StartFixture, PlantedStateFilesAreNeitherReadNorWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  QTemporaryDir victim;  // the user's own files elsewhere, which the links point at
  const QByteArray accounts = AccountsFile::serialize({account("a@x", "")});
  const QByteArray seen = "{\"a@x\": []}", replied = "[\"<r@x>\"]";
  const struct {
    const char* how;
    const char* reason;
    std::function<void(const QString& name, const QByteArray& content)> plant;
  } cases[] = {
      {"a link to a file of the user's", "it is a symbolic link",
       [&](const QString& name, const QByteArray& content) {
         const QString target = QDir(victim.path()).filePath(name);
         QFile f(target);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(content);
         f.close();
         ASSERT_TRUE(QFile::link(target, dir.file(name)));
       }},
      {"a link that leads nowhere", "it is a symbolic link",
       [&](const QString& name, const QByteArray&) {
         ASSERT_TRUE(QFile::link(QDir(victim.path()).filePath(name), dir.file(name)));
       }},
      {"a file of another user", "it belongs to another user (uid 4242)",
       [&](const QString& name, const QByteArray& content) {
         dir.write(name, content);
         ASSERT_EQ(chown(dir.file(name).toLocal8Bit().constData(), 4242, 4242), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::System))
      QFile::remove(dir.file(name));
    for (const QString& name : QDir(victim.path()).entryList(QDir::Files))
      QFile::remove(QDir(victim.path()).filePath(name));
    store->put(CREDENTIAL_SERVICE, "a@x", "secret");
    c.plant(CONFIG_FILE, accounts);
    c.plant(SEEN_FILE, seen);
    c.plant(REPLIED_FILE, replied);
    const auto state = [&] {
      QStringList out;
      for (const QDir& d : {QDir(dir.path()), QDir(victim.path())})
        for (const QFileInfo& f : d.entryInfoList(QDir::Files | QDir::System | QDir::Hidden))
          out << f.fileName() + " " + f.symLinkTarget() + " " + QString::number(f.ownerId()) + " " +
                     QString::fromLatin1(dir.read(f.absoluteFilePath()).toHex());
      return out;
    };
    const QStringList before = state();
    dialogs->shown.clear();
    start();
    settle();

    const auto errors = dialogs->of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text,
              QStringLiteral("Failed to load: cannot read email_accounts.json: %1").arg(c.reason));
    EXPECT_TRUE(rows().empty()) << "the account and its password are not taken";
    const auto warnings = dialogs->of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u);
    for (const QString& name : {SEEN_FILE, REPLIED_FILE})
      EXPECT_TRUE(
          warnings[0].text.contains(QStringLiteral("%1: cannot read %1: %2").arg(name, c.reason)))
          << warnings[0].text.toStdString();
    EXPECT_TRUE(warnings[0].text.contains(
        QStringLiteral("Could not save the list of messages already seen: cannot write "
                       "seen_emails.json: %1")
            .arg(c.reason)))
        << warnings[0].text.toStdString();

    // Nor do the saves write them, at the end of a check or after a reply.
    set_rows({account("a@x", "typed")});
    app->save_accounts_to_file();
    ASSERT_EQ(dialogs->of_kind("error").size(), 2u);
    EXPECT_EQ(dialogs->of_kind("error")[1].text,
              QStringLiteral("Failed to save: cannot write email_accounts.json: %1").arg(c.reason));
    app->replied_ids.insert("<new@x>");
    EXPECT_FALSE(app->save_replied());
    EXPECT_FALSE(app->save_seen());
    EXPECT_EQ(state(), before) << "every file as it was, and no copy kept aside";
  }
}

TEST_F(StartFixture, StartPrunesTheSeenStoreAndLoadsTheRest) {
  const QString old = QDate::currentDate().addDays(-31).toString("yyyyMMdd");
  const QString kept = QDate::currentDate().addDays(-30).toString("yyyyMMdd");
  dir.write(SEEN_FILE,
            QStringLiteral(R"({"a@x": [{"id": "old", "ts": "%1"}, {"id": "kept", "ts": "%2"},
                                           "bare"], "b@x": [{"id": "no stamp"}]})")
                .arg(old, kept)
                .toUtf8());
  dir.write(REPLIED_FILE, R"(["<r1@x>", "<r1@x>", "<r2@x>"])");
  dir.write(CONFIG_FILE, AccountsFile::serialize({account("a@x", ""), account("b@x", "")}));
  store->put(CREDENTIAL_SERVICE, "a@x", "pa");
  start();
  settle();

  EXPECT_EQ(app->seen_ids.json(),
            nlohmann::ordered_json::parse(QStringLiteral(R"({"a@x": [{"id": "kept", "ts": "%1"},
                                      {"id": "bare", "ts": "%2"}], "b@x": []})")
                                              .arg(kept, kept)
                                              .toStdString()));
  EXPECT_EQ(dir.read(SEEN_FILE), SeenFile::serialize(app->seen_ids)) << "pruned store saved";
  EXPECT_EQ(app->replied_ids, (RepliedSet{"<r1@x>", "<r2@x>"}));
  EXPECT_EQ(app->status_var.value(), QStringLiteral("Loaded 2 account(s)"));
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(rows()[0].password, "pa");
  EXPECT_EQ(rows()[1].password, "");
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(StartFixture, BrokenFilesAreKeptAsideAndTheStartGoesOn) {
  dir.write(SEEN_FILE, "{ broken");
  dir.write(REPLIED_FILE, "[\"<r@x>\",");
  dir.write(CONFIG_FILE, "[{\"email\": \"a@x\"},");
  start();
  settle();

  // The start saves the empty store over the broken file, so the copy set aside is what still
  // holds the old bytes. The other two files are not written during this start.
  EXPECT_EQ(dir.read(SEEN_FILE), QByteArray("{}")) << "replaced by the empty store";
  EXPECT_EQ(dir.read(REPLIED_FILE), QByteArray("[\"<r@x>\",")) << "left until the next reply";
  EXPECT_EQ(dir.read(CONFIG_FILE), QByteArray("[{\"email\": \"a@x\"},"));
  for (const QString& name : {SEEN_FILE, REPLIED_FILE, CONFIG_FILE})
    EXPECT_EQ(dir.entries(name + ".unreadable-").size(), 1) << name.toStdString();
  EXPECT_EQ(dir.read(dir.entries(SEEN_FILE + ".unreadable-").at(0)), QByteArray("{ broken"));

  // The accounts file: the error box of a failed load; the status line keeps its start text.
  const auto errors = dialogs->of_kind("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, "Error");
  EXPECT_TRUE(errors[0].text.startsWith("Failed to load: parse error"))
      << errors[0].text.toStdString();
  EXPECT_EQ(app->status_var.value(), START_TEXT);
  EXPECT_TRUE(rows().empty());

  // The stores: one warning naming both files.
  const auto warnings = dialogs->of_kind("warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].text.contains("seen_emails.json")) << warnings[0].text.toStdString();
  EXPECT_TRUE(warnings[0].text.contains("replied_emails.json"));
  EXPECT_TRUE(app->seen_ids.empty());
  EXPECT_TRUE(app->replied_ids.isEmpty());
}

// A file nested far deeper than any of the program's own is an unreadable file like any other:
// the start goes on, says so, and keeps a copy of each aside.
TEST_F(StartFixture, DeeplyNestedFilesAreUnreadableAndKeptAside) {
  const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
  const std::map<QString, QByteArray> files{
      {CONFIG_FILE, "[{\"email\": \"a@x\", \"smtp_port\": " + deep + "}]"},
      {SEEN_FILE, "{\"a@x\": " + deep + "}"},
      {REPLIED_FILE, deep}};
  for (const auto& [name, content] : files) dir.write(name, content);
  start();
  settle();

  const QString nested = QStringLiteral(
      "values are nested more than 64 levels deep, far deeper than any file of "
      "Corvantis");
  const auto errors = dialogs->of_kind("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.startsWith("Failed to load: " + nested +
                                        " (a copy of the file was "
                                        "kept as email_accounts.json.unreadable-"))
      << errors[0].text.toStdString();
  const auto warnings = dialogs->of_kind("warning");
  ASSERT_EQ(warnings.size(), 1u);
  for (const QString& name : {SEEN_FILE, REPLIED_FILE})
    EXPECT_TRUE(warnings[0].text.contains(name + ": " + nested + " (a copy was kept as " + name +
                                          ".unreadable-"))
        << warnings[0].text.toStdString();
  for (const auto& [name, content] : files) {
    ASSERT_EQ(dir.entries(name + ".unreadable-").size(), 1) << name.toStdString();
    EXPECT_EQ(dir.read(dir.entries(name + ".unreadable-")[0]), content) << name.toStdString();
  }
  EXPECT_EQ(dir.read(SEEN_FILE), QByteArray("{}")) << "replaced at start, as a broken one is";
  EXPECT_TRUE(rows().empty());
}

TEST_F(StartFixture, AReadOnlyWorkingDirectoryDoesNotStopTheStart) {
  // The entry is from today so that pruning leaves it. The text is on one line, unlike what
  // SeenFile writes, so even a rewrite with the same entry would show in the comparison at the
  // end.
  dir.write(SEEN_FILE, "{\"a@x\": [{\"id\": \"1\", \"ts\": \"" + today_stamp().toUtf8() + "\"}]}");
  dir.write(CONFIG_FILE, AccountsFile::serialize({account("a@x", "")}));
  const QByteArray seen_before = dir.read(SEEN_FILE);
  {
    ReadOnlyDirectory read_only(dir.path());
    start();
    settle();
    EXPECT_EQ(app->status_var.value(), QStringLiteral("Loaded 1 account(s)"));
    const auto warnings = dialogs->of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(
        warnings[0].text.startsWith("Could not save the list of messages already seen: "
                                    "cannot write seen_emails.json"))
        << warnings[0].text.toStdString();
    EXPECT_EQ(app->seen_ids.entries("a@x").size(), 1u) << "the store stays in memory";

    // A save of the accounts fails with an error box; the old file stays whole.
    set_rows({account("a@x", "pw"), account("b@x", "")});
    app->save_accounts_to_file();
    const auto errors = dialogs->of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.startsWith("Failed to save: cannot write email_accounts.json"));
    EXPECT_EQ(app->status_var.value(), QStringLiteral("Loaded 1 account(s)"));
  }
  EXPECT_EQ(dir.read(SEEN_FILE), seen_before);
  EXPECT_EQ(AccountsFile::parse(dir.read(CONFIG_FILE)).size(), 1u);
}

TEST_F(StartFixture, SaveAndReloadThroughTheCommands) {
  start();
  {
    SCOPED_TRACE("an empty table");
    app->save_accounts_to_file();
    EXPECT_EQ(dir.read(CONFIG_FILE), QByteArray("[]"));
    EXPECT_EQ(app->status_var.value(), QStringLiteral("💾 Saved 0 account(s)"));
  }
  Account ticked = account("a@x", "pa");
  ticked.select = true;
  // A row whose address is only blanks is skipped without a dialog, along with its password: three
  // rows, two saved.
  set_rows({ticked, account("  ", "lost"), account("jörg@x", "pj")});
  app->save_accounts_to_file();
  EXPECT_EQ(app->status_var.value(), QStringLiteral("💾 Saved 2 account(s)"));
  EXPECT_TRUE(dir.read(CONFIG_FILE).contains("j\\u00f6rg@x"));

  // Emptied first, so that the rows found after the load cannot be left over from the table.
  set_rows({});
  app->load_accounts_from_file();
  EXPECT_EQ(app->status_var.value(), QStringLiteral("Loaded 2 account(s)"));
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_FALSE(rows()[0].select) << "ticks are not stored";
  EXPECT_EQ(rows()[0].password, "pa");
  EXPECT_EQ(rows()[1].email, QStringLiteral("jörg@x"));
  EXPECT_EQ(rows()[1].password, "pj");

  // A reload while the file is missing empties the table, also of unsaved rows.
  QFile::remove(dir.file(CONFIG_FILE));
  app->grid->add_row(account("unsaved@x", ""));
  app->load_accounts_from_file();
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(app->status_var.value(),
            QStringLiteral("No saved accounts. Click ➕ Add Account to start."));
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(StartFixture, AnUnreachableSecretStoreIsToldOnce) {
  dir.write(CONFIG_FILE, AccountsFile::serialize({account("a@x", ""), account("b@x", "")}));
  store->put(CREDENTIAL_SERVICE, "a@x", "pa");
  store->set_reachable(false);
  start();
  settle();
  auto warnings = dialogs->of_kind("warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].title, "Passwords not loaded");
  EXPECT_TRUE(warnings[0].text.contains("a@x\nb@x")) << warnings[0].text.toStdString();
  EXPECT_EQ(app->status_var.value(), QStringLiteral("Loaded 2 account(s)"));

  app->grid->set_cell_value(1, "password", "typed");
  app->save_accounts_to_file();
  warnings = dialogs->of_kind("warning");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1].title, "Passwords not stored");
  EXPECT_TRUE(warnings[1].text.endsWith("\n\nb@x")) << warnings[1].text.toStdString();
  EXPECT_FALSE(warnings[1].text.contains("typed")) << "no password in a message";
  EXPECT_EQ(rows()[1].password, "typed") << "the typed password stays in the table";
  EXPECT_EQ(app->status_var.value(), QStringLiteral("💾 Saved 2 account(s)"));

  // A deleted row whose password was never read keeps its entry: it may be the only copy
  // (the row may have been a typing error corrected in another row).
  app->grid->delete_row(0);
  app->save_accounts_to_file();
  warnings = dialogs->of_kind("warning");
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[2].title, "Passwords not stored");
  EXPECT_TRUE(warnings[2].text.endsWith("\n\nb@x")) << warnings[2].text.toStdString();
  store->set_reachable(true);
  app->save_accounts_to_file();
  EXPECT_EQ(dialogs->of_kind("warning").size(), 3u);
  EXPECT_EQ(store->entries().value({CREDENTIAL_SERVICE, "a@x"}), "pa");
  EXPECT_EQ(store->entries().value({CREDENTIAL_SERVICE, "b@x"}), "typed");
}

// The boxes of the start come over the main window once it is on screen, in the order in which
// the files were read: the seen and replied stores first, then the accounts file with its
// passwords.
TEST_F(StartFixture, TheStartsBoxesComeOverTheWindowInTheOrderTheFilesWereRead) {
  const struct {
    const char* name;
    bool broken_accounts;  // else the secret store is out of reach
    QStringList titles;
  } cases[] = {
      {"a broken accounts file", true, {"Warning", "Error"}},
      {"passwords out of reach", false, {"Warning", "Passwords not loaded"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->shown.clear();
    for (const QString& name : dir.entries("")) QFile::remove(dir.file(name));
    dir.write(SEEN_FILE, "{ broken");
    dir.write(REPLIED_FILE, "[\"<r@x>\",");
    dir.write(CONFIG_FILE, c.broken_accounts ? QByteArray("[{\"email\": \"a@x\"},")
                                             : AccountsFile::serialize({account("a@x", "")}));
    store->put(CREDENTIAL_SERVICE, "a@x", "pa");
    store->set_reachable(c.broken_accounts);
    std::vector<bool> window_up;
    dialogs->while_up = [&](const RecordingDialogs::Shown& box) {
      window_up.push_back(box.owner == root.get() && root->isVisible() && root->windowHandle() &&
                          root->windowHandle()->isExposed());
    };
    start();
    EXPECT_TRUE(dialogs->shown.empty()) << "nothing before the window is on screen";
    settle();
    QStringList titles;
    for (const auto& box : dialogs->shown) titles << box.title;
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(window_up, std::vector<bool>(std::size_t(titles.size()), true));
    dialogs->while_up = {};
    store->set_reachable(true);
  }
}
