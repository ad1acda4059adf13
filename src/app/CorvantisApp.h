// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccountsCsvPresenter.h"
#include "AccountsStorage.h"
#include "AccountsTable.h"
#include "CheckRunPresenter.h"
#include "CloseConfirmation.h"
#include "ConnectionTestPresenter.h"
#include "CredentialStore.h"
#include "DeletionPresenter.h"
#include "Dialogs.h"
#include "EmailListGrid.h"
#include "ExcelGrid.h"
#include "ImapSession.h"
#include "ItemStore.h"
#include "LocalDateTime.h"
#include "Notifier.h"
#include "RepliedFile.h"
#include "SeenStore.h"
#include "UiTaskQueue.h"
#include "ViewerHost.h"
#include "WatchPresenter.h"
#include "WatchTimings.h"
#include "WorkInFlight.h"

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
class SteppingSpinBox;
class QWidget;
class SearchBox;
class ThemedButton;

// What the application talks to outside itself. Empty credentials and dialogs get the
// desktop's own (the Secret Service, real message boxes); no notifier means the desktop has no
// notification service. The IMAP and SMTP settings carry the time limits and any extra trust.
struct AppServices {
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Notifier> notifier;
  ImapSettings imap;
  SmtpSettings smtp;
  WatchTimings watch;
};

// The application: owns the main window's contents and the program's state, runs the start-up
// steps, and wires every button to its command. Lives on the UI thread for the whole run.
class CorvantisApp : public QObject, public ViewerHost {
  Q_OBJECT

 public:
  explicit CorvantisApp(QWidget* root, AppServices services = {});
  ~CorvantisApp() override;

  QWidget* const root;

  // Where worker threads hand their results back to the UI thread.
  UiTaskQueue& ui_queue() override { return ui_queue_; }

  // The reporting surface: the status line and the progress bar (0 to 100) show every change.
  QProperty<QString> status_var{QStringLiteral("Ready — Double-click an email to view & reply")};
  QProperty<double> progress_var{0.0};

  // The check options, read from the options bar.
  QString fetch_mode() const;             // "last_n" or "since_date"
  std::optional<int> num_emails() const;  // none when the count field holds no number
  bool unread_only() const;
  bool check_spam() const;
  std::optional<LocalDateTime> since_datetime;
  QProperty<QString> since_label_var{QStringLiteral("Not set")};

  void _on_mode_change();
  // The "📅 Pick" button: a confirmed choice becomes `since_datetime` and the since label.
  void pick_since_datetime();

  // The "📬 Check Emails" button: checks the ticked, enabled accounts on a worker thread.
  // While a run is under way the button's state is disabled and the command does nothing.
  void check_selected_emails();
  bool check_running() const { return check_running_; }
  void _on_check_finished();
  // The ticked accounts whose `enabled` is yes, as a check takes them; none after an
  // information box said why there are none.
  std::optional<std::vector<CheckAccount>> accounts_to_check();
  // Announces the new messages of a check run: a desktop notification when the desktop has a
  // notification service, and in every case an information box.
  void send_notification(int count, const std::vector<EmailRecord>& all_emails);
  // The desktop notification alone, where the desktop has a notification service.
  void send_desktop_notification(int count, const std::vector<EmailRecord>& all_emails);

  // "Watch for New Mail": the watched accounts and what they bring.
  WatchPresenter& watch() { return watch_; }
  WatchTimings watch_timings() const { return services_.watch; }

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
  // The save without its error box: throws StateFileError when the file cannot be written.
  void write_accounts_file();
  // "📤 Export CSV" and "📥 Import CSV": the table to a CSV file, and accounts from one added
  // to the table or put in its place, then saved.
  void export_csv();
  void import_csv();
  ExcelGrid* grid = nullptr;

  // The accounts grid's toolbar commands.
  void add_account_row();
  void _focus_row_email(int row);
  void delete_selected_row();
  void select_all();
  void deselect_all();

  // The message list and the messages behind its rows (by item id, for the current run).
  EmailListGrid* email_grid = nullptr;
  ItemStore items;
  // Empties the list and the item store, as a check run does when it starts.
  void reset_message_list();
  // Adds one account's records (or its error row) at the bottom of the list.
  void _add_email_batch(const std::vector<EmailRecord>& records);
  // Adds watched arrivals at the top of the list, in the given order (newest first).
  void _add_arrivals(const std::vector<EmailRecord>& records);
  // Records a reply and restyles the row of `item` (when it still belongs to this run).
  void mark_as_replied(const QString& message_id,
                       const std::optional<ItemRef>& item = std::nullopt) override;
  bool is_replied(const QString& message_id) const override {
    return replied_ids.contains(message_id);
  }
  void _refresh_status_icon(const ItemRef& item);
  // A double click on a message row: a new viewer for its message, every time.
  void _on_email_double_click(int row, const QString& iid);
  // "🔌 Test": logs in to the IMAP and SMTP servers of every ticked account with an address,
  // on a worker thread; tints each row for 5 s and reports every account in one box.
  void test_connection();

  // "🗑 Delete Selected": the selected messages, deleted on their servers after a question.
  void delete_selected_emails();
  // A viewer's Delete: one message, deleted on its server after a question.
  void delete_single_email(ItemRef item, EmailRecord record, Account account,
                           std::function<void(bool)> done) override;
  std::vector<Account> get_all_accounts() const override;
  SmtpSettings smtp_settings() const override { return services_.smtp; }
  const ImapSettings& imap_settings() const { return services_.imap; }

  Dialogs& dialogs() override { return *services_.dialogs; }
  QWidget* main_window() override { return root; }
  void show_status(const QString& text) override { status_var = text; }

  // Sends and deletions while they run; closing the main window asks first while any does.
  WorkInFlight& work_in_flight() override { return work_in_flight_; }
  // Whether the program may end now (asks when work is in flight); also for a close request
  // that arrives while a modal dialog holds the input.
  bool confirm_close() { return close_confirmation_->may_close(); }

  MainToolbar* toolbar() const { return toolbar_; }
  OptionsBar* options_bar() const { return options_; }
  AccountsPanel* accounts_panel() const { return accounts_; }
  MessagePanel* message_panel() const { return messages_; }
  SteppingSpinBox* num_spin() const;
  ThemedButton* pick_date_btn() const;
  SearchBox* acc_search() const;
  SearchBox* email_search() const;

 private:
  void set_window_icon();
  void apply_geometry();
  void build_ui();
  // Problems of the stores found while starting, shown together in one box once the window is
  // on screen.
  void report_at_start(const QString& problem);
  // A box of the accounts load: shown at once, or while starting once the window is on screen,
  // after the stores' box.
  struct StartBox {
    enum Kind { Warning, Error } kind;
    QString title;
    QString text;
  };
  void show_box(const StartBox& box);
  // A run under way disables the check button; its end enables it again.
  void set_check_running(bool running);

  AppServices services_;
  // Declared before the queue, so the queue (and every task that names the presenter) goes
  // first.
  CheckRunPresenter check_presenter_{*this};
  DeletionPresenter deletion_{*this};
  ConnectionTestPresenter connection_test_{*this};
  AccountsCsvPresenter csv_{*this};
  WatchPresenter watch_{*this};
  WorkInFlight work_in_flight_;
  UiTaskQueue ui_queue_;
  std::unique_ptr<CloseConfirmation> close_confirmation_;
  bool check_running_ = false;
  std::unique_ptr<AccountsStorage> accounts_storage_;
  QStringList start_problems_;
  std::vector<StartBox> start_boxes_;
  bool starting_ = true;
  MainToolbar* toolbar_ = nullptr;
  OptionsBar* options_ = nullptr;
  AccountsPanel* accounts_ = nullptr;
  MessagePanel* messages_ = nullptr;
  QPropertyNotifier status_shown_;
  QPropertyNotifier progress_shown_;
  QPropertyNotifier since_label_shown_;
};
