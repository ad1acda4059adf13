// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsCsvPresenter.h"

#include "AccountsCsv.h"
#include "CorvantisApp.h"
#include "RegularFile.h"
#include "StateFile.h"

#include <QFileInfo>

namespace {

// Carries accounts between the grid and CSV files, from the file dialog to the status line. Export
// takes the grid's accounts, turns them into CSV and writes the chosen file. Import reads and
// parses the whole file, asks whether to add or replace, changes the grid and then saves the
// accounts file. Until that question is answered with yes or no, each way out of an import leaves
// the grid untouched.
const QStringList FILE_TYPES{QStringLiteral("CSV Files (*.csv)"),
                             // "*" rather than "*.*": on Linux that would hide every file
                             // without a dot in its name.
                             QStringLiteral("All Files (*)")};

// A file picked by mistake (a disk image, a video) would block the window for long; an
// account table is a few kilobytes.
constexpr qint64 MAX_IMPORT_BYTES = 32 * 1024 * 1024;

QByteArray read_import_file(const QString& path) {
  const QFileInfo info(path);
  if (info.isFile() && info.size() > MAX_IMPORT_BYTES)
    throw CsvError(QStringLiteral("%1 is %2 MB, far larger than a CSV file of accounts; it "
                                  "was not read")
                       .arg(info.fileName(), QString::number(info.size() / (1024 * 1024))));
  try {
    // A file the user picked: a link to it, or a file another user shared, is fine to read.
    return RegularFile(path, RegularFile::Trust::any_file).read_all();
  } catch (const StateFileError& e) {
    throw CsvError(e.text());
  }
}

// Shared by two failures: reading the chosen file, and saving the accounts file after the grid has
// changed.
QString import_error(const QString& error) {
  return QStringLiteral("Failed to import CSV:\n\n%1").arg(error);
}

}  // namespace

void AccountsCsvPresenter::export_csv() {
  // Taken from the grid rather than from the accounts file, and before the dialog opens; the
  // counts reported below are of this same list.
  const std::vector<Account> accounts = app_.grid->get_all_accounts();
  Dialogs& dialogs = app_.dialogs();
  if (accounts.empty()) {
    dialogs.show_info(app_.root, QStringLiteral("Export"),
                      QStringLiteral("No accounts to export."));
    return;
  }
  const std::optional<QString> path =
      dialogs.ask_save_path(app_.root, {.title = QStringLiteral("Export Email Accounts to CSV"),
                                        .filters = FILE_TYPES,
                                        .proposed_name = QStringLiteral("email_accounts.csv"),
                                        .default_suffix = QStringLiteral("csv")});
  // No path means the dialog was cancelled, which ends the export without a message or a new
  // status.
  if (!path) return;
  try {
    // The passwords are in the clear: only the owner may read the file.
    StateFile(*path).write(AccountsCsv::write(accounts), true);
  } catch (const StateFileError& e) {
    dialogs.show_error(app_.root, QStringLiteral("Export Error"),
                       QStringLiteral("Failed to export CSV:\n\n%1").arg(e.text()));
    return;
  }
  const QString count = QString::number(accounts.size());
  app_.status_var =
      QStringLiteral("📤 Exported %1 account(s) to %2").arg(count, QFileInfo(*path).fileName());
  dialogs.show_info(app_.root, QStringLiteral("Export Complete"),
                    QStringLiteral("Exported %1 account(s) to:\n\n%2").arg(count, *path));
}

void AccountsCsvPresenter::import_csv() {
  Dialogs& dialogs = app_.dialogs();
  const std::optional<QString> path = dialogs.ask_open_path(
      app_.root,
      {.title = QStringLiteral("Import Email Accounts from CSV"), .filters = FILE_TYPES});
  if (!path) return;

  std::vector<Account> imported;
  try {
    // Parsed in full before anything changes, so an error halfway through the file cannot leave
    // part of it in the grid.
    imported = AccountsCsv::read(read_import_file(*path));
  } catch (const CsvError& e) {
    dialogs.show_error(app_.root, QStringLiteral("Import Error"), import_error(e.text()));
    return;
  }
  if (imported.empty()) {
    dialogs.show_warning(
        app_.root, QStringLiteral("Import"),
        QStringLiteral("No valid accounts found in the CSV file.\n\nMake sure the CSV has a "
                       "header row with at least an 'email' column.\n\nExpected columns:\nemail, "
                       "password, smtp_server, smtp_port, imap_server, imap_port, enabled"));
    return;
  }
  const std::optional<bool> add = dialogs.ask_yes_no_cancel(
      app_.root, QStringLiteral("Import Mode"),
      QStringLiteral("Found %1 account(s) in CSV.\n\nYes = Add to existing accounts\nNo = Replace "
                     "all existing accounts\nCancel = Cancel import")
          .arg(imported.size()));
  // Tests whether there is an answer, not which one: none is Cancel, true adds, false replaces.
  // Only past this line may *add be read.
  if (!add) return;

  ExcelGrid& grid = *app_.grid;
  QString summary;
  if (*add) {
    QStringList present;
    // The addresses are gathered before the first row is added, so the file is compared with the
    // rows that were there before the import.
    for (int row = 0; row < grid.num_rows(); ++row) present.append(grid.get_row_data(row).email);
    const AccountsCsv::Additions additions = AccountsCsv::additions(present, imported);
    // Added with at_top false, which leaves an entry being edited open and other rows' hidden
    // state alone.
    for (const Account& account : additions.added) grid.add_row(account, false);
    summary = QStringLiteral("✅ Imported %1 account(s)").arg(additions.added.size());
    // With 3 added and 2 skipped the summary names both numbers; with none skipped it ends after
    // the first.
    if (additions.skipped > 0)
      summary += QStringLiteral(" · ⏭ %1 duplicate(s) skipped").arg(additions.skipped);
  } else {
    // Also shows every new row, even where a filter had hidden a row at the same index.
    grid.load_accounts(imported);
    summary = QStringLiteral("✅ Imported %1 account(s) (replaced all)").arg(imported.size());
  }

  // The rows stay in the grid also when the save fails; the summary says what the grid holds.
  std::optional<QString> save_error;
  try {
    app_.write_accounts_file();
  } catch (const StateFileError& e) {
    // Only the text is kept, so that the status can be set first and the error shown after it.
    save_error = e.text();
  }
  // Set before the error dialog, so the status already tells what the grid holds when the failure
  // is shown.
  app_.status_var = summary;
  if (save_error)
    dialogs.show_error(app_.root, QStringLiteral("Import Error"), import_error(*save_error));
}
