#pragma once

#include "AccountsStorage.h"
#include "AccountsTable.h"
#include "CredentialStore.h"
#include "Dialogs.h"
#include "ExcelGrid.h"
#include "RepliedFile.h"
#include "SeenStore.h"
#include "UiTaskQueue.h"

#include <QDateTime>
#include <QObject>
#include <QProperty>
#include <QStringList>
#include <memory>
#include <optional>

class AccountsPanel;
class MainToolbar;
class MessagePanel;
class OptionsBar;
class QSpinBox;
class QWidget;
class SearchBox;
class ThemedButton;

// What the application talks to outside itself. Empty members get the desktop's own: the
// Secret Service and real message boxes.
struct AppServices {
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Dialogs> dialogs;
};

// The application: owns the main window's contents and the program's state, runs the start-up
// steps, and wires every button to its command. Lives on the UI thread for the whole run.
class CorvantisApp : public QObject {
  Q_OBJECT

 public:
  explicit CorvantisApp(QWidget* root, AppServices services = {});
  ~CorvantisApp() override;

  QWidget* const root;

  // Where worker threads hand their results back to the UI thread.
  UiTaskQueue& ui_queue() { return ui_queue_; }

  // The reporting surface: the status line and the progress bar (0 to 100) show every change.
  QProperty<QString> status_var{QStringLiteral("Ready — Double-click an email to view & reply")};
  QProperty<double> progress_var{0.0};

  // The check options, read from the options bar.
  QString fetch_mode() const;  // "last_n" or "since_date"
  int num_emails() const;
  bool unread_only() const;
  bool check_spam() const;
  std::optional<QDateTime> since_datetime;
  QProperty<QString> since_label_var{QStringLiteral("Not set")};

  void _on_mode_change();

  // What checks have found, per account, and what the user has replied to.
  SeenStore seen_ids;
  RepliedSet replied_ids;
  void load_seen();
  void load_replied();
  void auto_cleanup_seen();
  // Write the store to its file; a failure is reported and the store stays in memory. Gives
  // whether the file was written.
  bool save_seen();
  bool save_replied();

  // The accounts commands: the table's accounts to the file and the secret store, and back.
  void save_accounts_to_file();
  void load_accounts_from_file();
  ExcelGrid* grid = nullptr;

  // The accounts grid's toolbar commands.
  void add_account_row();
  void _focus_row_email(int row);
  void delete_selected_row();
  void select_all();
  void deselect_all();

  Dialogs& dialogs() { return *services_.dialogs; }

  MainToolbar* toolbar() const { return toolbar_; }
  OptionsBar* options_bar() const { return options_; }
  AccountsPanel* accounts_panel() const { return accounts_; }
  MessagePanel* message_panel() const { return messages_; }
  QSpinBox* num_spin() const;
  ThemedButton* pick_date_btn() const;
  SearchBox* acc_search() const;
  SearchBox* email_search() const;

 private:
  void set_window_icon();
  void apply_geometry();
  void build_ui();
  // Problems found while starting, shown together in one box once the window is up.
  void report_at_start(const QString& problem);

  AppServices services_;
  UiTaskQueue ui_queue_;
  std::unique_ptr<AccountsStorage> accounts_storage_;
  QStringList start_problems_;
  bool starting_ = true;
  MainToolbar* toolbar_ = nullptr;
  OptionsBar* options_ = nullptr;
  AccountsPanel* accounts_ = nullptr;
  MessagePanel* messages_ = nullptr;
  QPropertyNotifier status_shown_;
  QPropertyNotifier progress_shown_;
  QPropertyNotifier since_label_shown_;
};
