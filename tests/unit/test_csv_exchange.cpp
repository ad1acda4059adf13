// SPDX-License-Identifier: GPL-3.0-or-later
// "📤 Export CSV" and "📥 Import CSV" in the main window: dialogs, grid, accounts file, status.
#include "AccountsFile.h"
#include "CorvantisApp.h"
#include "MemoryCredentialStore.h"
#include "ReadOnlyDirectory.h"
#include "RecordingDialogs.h"
#include "SearchBox.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <map>

namespace {

// Runs CSV export and import through a whole CorvantisApp, with file dialogs, questions and the
// secret store replaced by objects that the tests can read. A test loads rows into the grid,
// queues the path and answer the dialogs will give, and only then calls export_csv or import_csv,
// which use them up during the call. Afterwards it compares the boxes shown, the grid rows, the
// status text, the accounts file and the stored passwords. An import goes through the open dialog,
// the reading of the file, the add-or-replace question, the change of the grid and the save, and
// the tests stop it at different points on that path.
const QString START_TEXT = QStringLiteral("Ready — Double-click an email to view & reply");
// The export must write exactly these columns in this order, with CRLF line ends. The tick box
// (`select`) has no column, so it cannot survive a round trip.
const QByteArray HEADER =
    "email,password,smtp_server,smtp_port,imap_server,imap_port,enabled,last_checked\r\n";

// Starts from DEFAULTS, so fields a test does not set still hold values: account("b@x") exports
// smtp.gmail.com and 587. An account read from a CSV without those columns compares equal to one
// made here.
Account account(const char* email, const char* password = "") {
  Account a = DEFAULTS;
  a.email = QString::fromUtf8(email);
  a.password = QString::fromUtf8(password);
  return a;
}

// `store` and `dialogs` are shared with the app, so a test can queue answers and look at results
// from outside. `app` is declared last and is therefore destroyed first, while `root`, to which it
// holds a pointer, still exists.
struct CsvFixture : testing::Test {
  TempWorkDir dir;
  QTemporaryDir files;  // where the user keeps CSV files
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  QWidget root;
  std::unique_ptr<CorvantisApp> app;

  void SetUp() override {
    app = std::make_unique<CorvantisApp>(&root, AppServices{store, dialogs});
    // Drops whatever building the app may have shown, so that each test counts only its own boxes.
    dialogs->shown.clear();
    // A known text, so that a test can prove that a failed or cancelled action left the status
    // alone.
    app->status_var = START_TEXT;
  }
  // Only builds the path; the file need not exist, which the missing-file case relies on.
  QString csv(const char* name) const { return QDir(files.path()).filePath(name); }
  // The file is closed when `f` goes out of scope, so its bytes are written out before the caller
  // hands the returned path to the app.
  QString write_csv(const char* name, const QByteArray& bytes) const {
    QFile f(csv(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return csv(name);
  }
  std::vector<Account> rows() const {
    std::vector<Account> out;
    for (int r = 0; r < app->grid->num_rows(); ++r) out.push_back(app->grid->get_row_data(r));
    return out;
  }
  // Picks `path` in the open dialog and answers the "Import Mode" question.
  void import(const QString& path, std::optional<bool> add) {
    // Both replies are queued before the call: true adds, false replaces, nullopt cancels. An
    // import that stops before the question leaves its answer in the queue, and the test must
    // clear it or a later import would take it.
    dialogs->paths.push_back(path);
    dialogs->answers.push_back(add);
    app->import_csv();
  }
  std::vector<Account> saved() const { return AccountsFile::parse(dir.read(CONFIG_FILE)); }
  // Keeps message boxes only. File dialogs and the import mode question are expected steps, so a
  // test can say "no box" even when those were shown.
  std::vector<RecordingDialogs::Shown> boxes() const {
    std::vector<RecordingDialogs::Shown> out;
    for (const auto& s : dialogs->shown)
      if (s.kind != "open_file" && s.kind != "save_file" && s.kind != "yes_no_cancel")
        out.push_back(s);
    return out;
  }
};

}  // namespace

TEST_F(CsvFixture, ExportThenReplaceGivesTheSameAccountsWithTickBoxesClear) {
  // The comma and the quotes force CSV quoting: p,w "q" must be written as "p,w ""q""" and come
  // back unchanged.
  Account a = account("a@x", "p,w \"q\"");
  a.select = true;
  a.last_checked = "2026-12-01 08:00:00";
  Account b = account("b@x", "plain");
  b.enabled = "No";
  // An empty port must stay empty through export and import, not turn into the default 993.
  b.imap_port = "";
  // The middle row has no address, so it is not exported: three rows give a count of 2.
  app->grid->load_accounts({a, account(""), b});

  // An earlier export that others could read is replaced by one only its owner can.
  const QString path = write_csv("accounts.csv", "old");
  // Mode 0644 to begin with, so the check for 0600 below fails if the export merely writes into
  // the existing file and keeps its permissions.
  ASSERT_TRUE(QFile::setPermissions(
      path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
  dialogs->paths.push_back(path);
  app->export_csv();
  ASSERT_EQ(dialogs->file_questions.size(), 1u);
  // A copy, since the import further down adds a second entry to the same list and the filters are
  // compared again then.
  const Dialogs::FileQuestion q = dialogs->file_questions[0];
  EXPECT_EQ(q.title, "Export Email Accounts to CSV");
  EXPECT_EQ(q.filters, QStringList({"CSV Files (*.csv)", "All Files (*)"}));
  EXPECT_EQ(q.proposed_name, "email_accounts.csv");
  EXPECT_EQ(q.default_suffix, "csv");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), HEADER +
                                "a@x,\"p,w \"\"q\"\"\",smtp.gmail.com,587,imap.gmail.com,993,Yes,"
                                "2026-12-01 08:00:00\r\n"
                                "b@x,plain,smtp.gmail.com,587,imap.gmail.com,,No,\r\n");
  struct stat info {};
  ASSERT_EQ(stat(path.toLocal8Bit().constData(), &info), 0);
  // The mask drops the file type bits, leaving the permissions alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(app->status_var.value(), "📤 Exported 2 account(s) to accounts.csv");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].kind, "info");
  EXPECT_EQ(boxes()[0].title, "Export Complete");
  EXPECT_EQ(boxes()[0].text, "Exported 2 account(s) to:\n\n" + path);

  // A row that is not in the file: it has to be gone after the import, which shows that the rows
  // were replaced and not added to.
  app->grid->load_accounts({account("other@x")});
  dialogs->shown.clear();
  import(path, false);
  // Clearing `shown` does not clear `file_questions`, so the import's dialog is the second entry,
  // at index 1.
  ASSERT_EQ(dialogs->file_questions.size(), 2u);
  EXPECT_EQ(dialogs->file_questions[1].title, "Import Email Accounts from CSV");
  EXPECT_EQ(dialogs->file_questions[1].filters, q.filters);
  const auto question = dialogs->of_kind("yes_no_cancel");
  ASSERT_EQ(question.size(), 1u);
  EXPECT_EQ(question[0].title, "Import Mode");
  EXPECT_EQ(question[0].text,
            "Found 2 account(s) in CSV.\n\nYes = Add to existing accounts\nNo = Replace all "
            "existing accounts\nCancel = Cancel import");
  // The one field that the file does not carry; every other field must match the exported account.
  a.select = false;
  EXPECT_EQ(rows(), (std::vector<Account>{a, b}));
  EXPECT_EQ(app->status_var.value(), "✅ Imported 2 account(s) (replaced all)");
  EXPECT_TRUE(boxes().empty());
  // Saved: the file without passwords, the passwords in the secret store.
  const std::vector<Account> on_disk = saved();
  ASSERT_EQ(on_disk.size(), 2u);
  EXPECT_EQ(on_disk[1].enabled, "No");
  EXPECT_EQ(on_disk[0].last_checked, "2026-12-01 08:00:00");
  // "plain" is the password of b@x.
  EXPECT_FALSE(dir.read(CONFIG_FILE).contains("plain"));
  EXPECT_EQ(store->entries().size(), 2u);
}

TEST_F(CsvFixture, ExportThatStopsEarlyOrFails) {
  // Only rows without an address: nothing to export, and no file dialog.
  app->grid->load_accounts({account(""), account("  ")});
  app->export_csv();
  // Counts `shown` itself and not boxes(), so that a file dialog would be noticed too.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "info");
  EXPECT_EQ(dialogs->shown[0].title, "Export");
  EXPECT_EQ(dialogs->shown[0].text, "No accounts to export.");

  app->grid->load_accounts({account("a@x", "pw")});
  dialogs->shown.clear();
  // No path is queued, which the dialog reports as a cancel.
  app->export_csv();  // cancelled
  // The one entry is the save dialog itself: a cancel brings up no further box.
  EXPECT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(QDir(files.path()).isEmpty());

  dialogs->shown.clear();
  // The parent directory does not exist, so the file cannot be created.
  dialogs->paths.push_back(QDir(files.path()).filePath("missing/dir/out.csv"));
  app->export_csv();
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].kind, "error");
  EXPECT_EQ(boxes()[0].title, "Export Error");
  // Only the start is compared, because the system's own reason follows.
  EXPECT_TRUE(boxes()[0].text.startsWith("Failed to export CSV:\n\ncannot write out.csv: "))
      << boxes()[0].text;
  EXPECT_EQ(app->status_var.value(), START_TEXT);
}

TEST_F(CsvFixture, AddingSkipsAddressesAlreadyThereInAnyLetterCase) {
  app->grid->load_accounts({account("Old@X", "keep"), account("")});
  // Hides every row, so the check below shows that an added row does not stay hidden under an old
  // search.
  app->acc_search()->setText("nothing matches this");
  // The header is matched in any letter case. Of the three records, old@x is already there as
  // Old@X, new@x is added, and NEW@x repeats the record just added: 1 imported, 2 skipped.
  const QString path = write_csv("add.csv",
                                 "Email,Password\r\n"
                                 "old@x,changed\r\n"
                                 "new@x,n1\r\n"
                                 "NEW@x,n2\r\n");
  import(path, true);
  const std::vector<Account> grid = rows();
  ASSERT_EQ(grid.size(), 3u) << "the row without an address stays";
  EXPECT_EQ(grid[0].password, "keep");
  EXPECT_EQ(grid[1].email, "");
  // The file has only two columns, so the other fields come from DEFAULTS.
  EXPECT_EQ(grid[2], account("new@x", "n1"));
  EXPECT_FALSE(app->grid->isRowHidden(2)) << "an added row shows despite the search";
  EXPECT_EQ(app->status_var.value(), "✅ Imported 1 account(s) · ⏭ 2 duplicate(s) skipped");
  // Three rows but two saved accounts: the row without an address is not written to the file.
  EXPECT_EQ(saved().size(), 2u);

  // Nothing new: the table is saved all the same, with the edits made since the last save.
  Account edited = app->grid->get_row_data(0);
  // Changed in the grid only. It can reach the accounts file only if the import saves although it
  // added nothing.
  edited.imap_server = "imap.edited";
  app->grid->load_accounts({edited});
  import(write_csv("same.csv", "email\nOLD@x\n"), true);
  EXPECT_EQ(app->status_var.value(), "✅ Imported 0 account(s) · ⏭ 1 duplicate(s) skipped");
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_EQ(saved()[0].imap_server, "imap.edited");
}

TEST_F(CsvFixture, ReplacingKeepsEveryRecordOfTheFileAndDropsEveryRow) {
  app->grid->load_accounts({account("a@x"), account("")});
  app->acc_search()->setText("a@x");
  import(write_csv("twice.csv", "email,enabled\r\nsame@x,\r\nsame@x,Yes\r\n"), false);
  const std::vector<Account> grid = rows();
  // Unlike adding, replacing does not look for duplicates: both same@x records become rows.
  ASSERT_EQ(grid.size(), 2u);
  EXPECT_EQ(grid[0].email, "same@x");
  // A column that is present with an empty cell gives an empty value; DEFAULTS fill in only for a
  // column that is absent, as in the adding test.
  EXPECT_EQ(grid[0].enabled, "") << "an empty cell empties the field";
  EXPECT_EQ(grid[1].enabled, "Yes");
  // "same@x" does not contain the query "a@x", so both rows would be hidden if the search still
  // applied.
  EXPECT_FALSE(app->grid->isRowHidden(0));
  EXPECT_FALSE(app->grid->isRowHidden(1));
  EXPECT_EQ(app->status_var.value(), "✅ Imported 2 account(s) (replaced all)");
}

TEST_F(CsvFixture, AnImportThatStopsBeforeTheQuestionChangesNothing) {
  const std::vector<Account> before{account("a@x", "pw"), account("")};
  const struct {
    const char* name;
    QByteArray bytes;   // empty: the path is not a file of bytes (see below)
    const char* kind;   // the box shown; nullptr: none
    const char* start;  // how its text starts
  } cases[] = {
      {"short.csv", "email,password\r\nb@x,pw\r\nc@x\r\n", "error",
       "Failed to import CSV:\n\nline 3 has 1 fields but the header has 2, so the column "
       "\"password\" has no value"},
      {"latin1.csv", "email\r\nm\xFCller@x\r\n", "error",
       "Failed to import CSV:\n\nthe file is not UTF-8 text (line 2)"},
      {"empty-first-line.csv", "\r\nemail,password\r\nb@x,pw\r\n", "error",
       "Failed to import CSV:\n\nline 2 has 2 fields but the header names only 0 columns"},
      // The secret store would cut the address at the NUL: a@x's password would be replaced.
      {"nul.csv", QByteArray("email,password\r\nb@x,pw\r\na@x\0,other\r\n", 36), "error",
       "Failed to import CSV:\n\nline 3: the email address holds a control character"},
      {"no-address.csv", "E-mail,password\r\nb@x,pw\r\n", "warning",
       "No valid accounts found in the CSV file.\n\nMake sure the CSV has a header row with at "
       "least an 'email' column.\n\nExpected columns:\nemail, password, smtp_server, smtp_port, "
       "imap_server, imap_port, enabled"},
      {"missing.csv", {}, "error", "Failed to import CSV:\n\ncannot read missing.csv: "},
      {"a-directory.csv",
       {},
       "error",
       "Failed to import CSV:\n\ncannot read a-directory.csv: it is not a regular file"},
  };
  // A directory with a .csv name: the path exists but cannot be read as a file.
  ASSERT_TRUE(QDir(files.path()).mkdir("a-directory.csv"));
  for (const auto& c : cases) {
    app->grid->load_accounts(before);
    dialogs->shown.clear();
    import(c.bytes.isEmpty() ? csv(c.name) : write_csv(c.name, c.bytes), true);
    EXPECT_TRUE(dialogs->of_kind("yes_no_cancel").empty()) << c.name;
    // The import stopped before its question, so the queued answer was not used. Left there, it
    // would be taken in place of the Cancel at the end of this test.
    dialogs->answers.clear();
    ASSERT_EQ(boxes().size(), 1u) << c.name;
    EXPECT_EQ(boxes()[0].kind, c.kind) << c.name;
    EXPECT_EQ(boxes()[0].title, QString(c.kind) == "error" ? "Import Error" : "Import");
    EXPECT_TRUE(boxes()[0].text.startsWith(QString::fromUtf8(c.start))) << boxes()[0].text;
    EXPECT_EQ(rows(), before) << c.name;
    EXPECT_EQ(app->status_var.value(), START_TEXT);
    // No accounts file at all: an import that fails must not save the table either.
    EXPECT_FALSE(dir.exists(CONFIG_FILE)) << c.name;
  }

  // A file far larger than any account table is not read at all.
  {
    QFile big(csv("big.csv"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Sets the length without writing any data, so the test stays quick.
    ASSERT_TRUE(big.resize(33 * 1024 * 1024));
  }
  dialogs->shown.clear();
  import(csv("big.csv"), true);
  dialogs->answers.clear();
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text,
            "Failed to import CSV:\n\nbig.csv is 33 MB, far larger than a CSV file of "
            "accounts; it was not read");

  // Cancel in the open dialog, and Cancel to the question: no box, no change.
  dialogs->shown.clear();
  // No path is queued, so this is the cancelled open dialog; the next import gets as far as the
  // question and cancels there.
  app->import_csv();
  import(write_csv("fine.csv", "email\r\nb@x\r\n"), std::nullopt);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(rows(), before);
  EXPECT_FALSE(dir.exists(CONFIG_FILE));
}

// A replacing import takes the accounts it leaves out of the table, as deleting their rows
// does: the save that ends it removes their passwords from the secret store.
TEST_F(CsvFixture, ReplacingRemovesThePasswordsOfTheAccountsItLeavesOut) {
  app->grid->load_accounts({account("kept@x", "old"), account("Dropped@x", "pd")});
  // Puts both passwords into the secret store, so that the replacing import has something to
  // remove.
  app->save_accounts_to_file();
  // Put straight into the store under the same service and never a row of this table, so no import
  // here may remove it.
  store->put(CREDENTIAL_SERVICE, "elsewhere@x", "another directory's");
  const auto secrets = [&] {
    std::map<QString, QString> out;
    // Keyed by the address alone, without the service name, which keeps the expected maps short.
    for (const auto& [key, secret] : store->entries().asKeyValueRange()) out[key.second] = secret;
    return out;
  };

  import(write_csv("add.csv", "email,password\r\nnew@x,pn\r\n"), true);
  EXPECT_EQ(secrets(), (std::map<QString, QString>{{"kept@x", "old"},
                                                   {"Dropped@x", "pd"},
                                                   {"new@x", "pn"},
                                                   {"elsewhere@x", "another directory's"}}))
      << "adding leaves nothing out";

  import(write_csv("replace.csv", "email,password\r\nkept@x,new\r\ndropped@x,pl\r\n"), false);
  // kept@x gets its new password, while Dropped@x and new@x, which are not in the file, lose
  // theirs. Letter case counts here, unlike in the duplicate check when adding.
  EXPECT_EQ(secrets(),
            (std::map<QString, QString>{
                {"kept@x", "new"}, {"dropped@x", "pl"}, {"elsewhere@x", "another directory's"}}))
      << "Dropped@x and dropped@x are two entries";
  EXPECT_TRUE(dialogs->of_kind("warning").empty());
}

TEST_F(CsvFixture, ASaveThatFailsAfterTheGridChangedKeepsTheRowsAndSaysSo) {
  app->grid->load_accounts({account("a@x", "pw")});
  const QString path = write_csv("add.csv", "email,password\r\nb@x,pb\r\n");
  {
    // Holds only for this block, so the directory is writable again before the checks and the
    // clean-up.
    ReadOnlyDirectory read_only(dir.path());
    import(path, true);
  }
  EXPECT_EQ(rows(), (std::vector<Account>{account("a@x", "pw"), account("b@x", "pb")}));
  // The status tells of the rows that reached the grid, the error box of the save that failed;
  // both appear for one import.
  EXPECT_EQ(app->status_var.value(), "✅ Imported 1 account(s)");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].kind, "error");
  EXPECT_EQ(boxes()[0].title, "Import Error");
  EXPECT_TRUE(
      boxes()[0].text.startsWith("Failed to import CSV:\n\ncannot write email_accounts.json"))
      << boxes()[0].text;
  // The failed save must not leave a partly written file behind.
  EXPECT_FALSE(dir.exists(CONFIG_FILE));
}
