// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvantisApp.h"

#include "AccountsPanel.h"
#include "DateTimePicker.h"
#include "EmailViewerWindow.h"
#include "Layouts.h"
#include "MainToolbar.h"
#include "MessagePanel.h"
#include "MessageRows.h"
#include "NewMailNotice.h"
#include "OptionsBar.h"
#include "ResourcePath.h"
#include "SearchBox.h"
#include "SecretServiceStore.h"
#include "SeenFile.h"
#include "SteppingSpinBox.h"
#include "Theme.h"
#include "TitleBar.h"
#include "WhenOnScreen.h"
#include "WindowGeometry.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <system_error>

CorvantisApp::CorvantisApp(QWidget* root_window, AppServices services)
    : root(root_window), services_(std::move(services)) {
  if (!services_.credentials) services_.credentials = std::make_shared<SecretServiceStore>();
  if (!services_.dialogs) services_.dialogs = std::make_shared<MessageBoxDialogs>();
  accounts_storage_ = std::make_unique<AccountsStorage>(*services_.credentials);
  close_confirmation_ = std::make_unique<CloseConfirmation>(root, work_in_flight_, dialogs());

  root->setWindowTitle(QStringLiteral("Corvantis"));
  set_background(root, THEME.bg_surface);
  set_window_icon();
  apply_geometry();
  load_seen();
  load_replied();
  auto_cleanup_seen();
  build_ui();
  load_accounts_from_file();
  starting_ = false;
  // In the order the files were read: the stores' problems (one box), then the accounts'.
  std::vector<StartBox> boxes;
  if (!start_problems_.isEmpty())
    boxes.push_back({StartBox::Warning, QStringLiteral("Warning"),
                     start_problems_.join(QStringLiteral("\n\n"))});
  boxes.insert(boxes.end(), start_boxes_.begin(), start_boxes_.end());
  start_boxes_.clear();
  if (!boxes.empty())
    WhenOnScreen::run(root, this, [this, boxes] {
      ui_queue_.post(0, [this, boxes] {
        for (const StartBox& box : boxes) show_box(box);
      });
    });
}

void CorvantisApp::report_at_start(const QString& problem) { start_problems_ << problem; }

void CorvantisApp::show_box(const StartBox& box) {
  if (starting_) {
    start_boxes_.push_back(box);  // shown over the window once it is on screen
  } else if (box.kind == StartBox::Error) {
    dialogs().show_error(root, box.title, box.text);
  } else {
    dialogs().show_warning(root, box.title, box.text);
  }
}

CorvantisApp::~CorvantisApp() = default;

void CorvantisApp::set_window_icon() {
  // Any failure leaves the window without an icon of its own, silently.
  const QString path = resource_path(QStringLiteral("Corvantis.ico"));
  if (!QFileInfo(path).isFile()) return;
  // Every size the file holds, read now rather than when the icon is first drawn.
  QImageReader reader(path);
  QIcon icon;
  // A null image or a failed jump ends the loop, so a file that goes bad midway still gives the
  // sizes read before that point.
  for (QImage image = reader.read(); !image.isNull(); image = reader.read()) {
    icon.addPixmap(QPixmap::fromImage(image));
    if (!reader.jumpToNextImage()) break;
  }
  if (!icon.isNull()) root->setWindowIcon(icon);
}

void CorvantisApp::apply_geometry() {
  const QScreen* screen = root->screen();
  // Without a screen the window keeps its present size and place and gets no minimum size.
  if (!screen) return;
  const QRect geometry = WindowGeometry::for_screen(screen->size());
  root->resize(geometry.size());
  root->move(geometry.topLeft());
  root->setMinimumSize(WindowGeometry::MINIMUM_SIZE);
}

void CorvantisApp::build_ui() {
  auto* column = vbox(root);
  column->addWidget(new TitleBar(root));

  // Each subsystem connects its own command here.
  ToolbarCommands commands;
  commands.add_account_row = [this] { add_account_row(); };
  commands.delete_selected_row = [this] { delete_selected_row(); };
  commands.save_accounts_to_file = [this] { save_accounts_to_file(); };
  commands.load_accounts_from_file = [this] { load_accounts_from_file(); };
  commands.select_all = [this] { select_all(); };
  commands.deselect_all = [this] { deselect_all(); };
  commands.check_selected_emails = [this] { check_selected_emails(); };
  commands.test_connection = [this] { test_connection(); };
  commands.import_csv = [this] { import_csv(); };
  commands.export_csv = [this] { export_csv(); };
  toolbar_ = new MainToolbar(commands, root);
  column->addWidget(toolbar_);

  options_ = new OptionsBar([this] { _on_mode_change(); }, [this] { pick_since_datetime(); }, root);
  column->addWidget(options_);
  connect(options_->watch_box(), &QCheckBox::toggled, this,
          [this](bool on) { watch_.set_watching(on); });

  accounts_ = new AccountsPanel(root);
  add_with_margin(column, accounts_, {8, 8, 8, 4});
  grid = new ExcelGrid(accounts_->grid_area());
  accounts_->grid_area()->layout()->addWidget(grid);
  acc_search()->set_filter([this](const QString& query) { grid->filter_rows(query); });

  messages_ = new MessagePanel([this] { delete_selected_emails(); }, root);
  auto* holder = new QWidget(root);
  vbox(holder, {8, 4, 8, 2})->addWidget(messages_);
  column->addWidget(holder, 1);
  email_grid = new EmailListGrid(messages_->list_area(), [this](int row, const QString& iid) {
    _on_email_double_click(row, iid);
  });
  messages_->list_area()->layout()->addWidget(email_grid);
  email_search()->set_filter([this](const QString& query) { email_grid->filter_rows(query); });

  status_shown_ =
      status_var.addNotifier([this] { messages_->status_label()->setText(status_var); });
  messages_->status_label()->setText(status_var);
  progress_shown_ = progress_var.addNotifier([this] {
    messages_->progress_bar()->setValue(
        int(std::lround(std::clamp(progress_var.value(), 0.0, 100.0) * 100)));
  });
  since_label_shown_ =
      since_label_var.addNotifier([this] { options_->set_since_label(since_label_var); });
}

QString CorvantisApp::fetch_mode() const { return options_->fetch_mode(); }
std::optional<int> CorvantisApp::num_emails() const { return options_->num_emails(); }
bool CorvantisApp::unread_only() const { return options_->unread_only(); }
bool CorvantisApp::check_spam() const { return options_->check_spam(); }

void CorvantisApp::_on_mode_change() {
  // Only the field is switched off: the number in it is still read by check_selected_emails in
  // either mode.
  options_->num_spin()->setEnabled(fetch_mode() == QLatin1String("last_n"));
}

SteppingSpinBox* CorvantisApp::num_spin() const { return options_->num_spin(); }
ThemedButton* CorvantisApp::pick_date_btn() const { return options_->pick_date_btn(); }
SearchBox* CorvantisApp::acc_search() const { return accounts_->search_box(); }
SearchBox* CorvantisApp::email_search() const { return messages_->search_box(); }

void CorvantisApp::load_seen() {
  std::optional<StateFileProblem> problem;
  // A problem does not stop the start. It comes back through the pointer, and whatever load
  // returns becomes the store.
  seen_ids = SeenFile::load(StateFile(SEEN_FILE), &problem);
  if (problem)
    report_at_start(QStringLiteral("The list of messages already seen could not be read.\n%1\n"
                                   "Messages found by the next check may be announced as new.")
                        .arg(problem->text()));
}

void CorvantisApp::load_replied() {
  std::optional<StateFileProblem> problem;
  replied_ids = RepliedFile::load(StateFile(REPLIED_FILE), &problem);
  if (problem)
    report_at_start(QStringLiteral("The list of messages replied to could not be read.\n%1")
                        .arg(problem->text()));
}

// Writes the file whether or not the cleanup dropped anything. When the constructor calls this, a
// failed write goes to the start-up box.
void CorvantisApp::auto_cleanup_seen() {
  seen_ids = cleanup_old_seen_data(seen_ids, 30);
  save_seen();
}

bool CorvantisApp::save_seen() {
  try {
    SeenFile::save(StateFile(SEEN_FILE), seen_ids);
    return true;
  } catch (const StateFileError& e) {
    const QString text =
        QStringLiteral("Could not save the list of messages already seen: %1").arg(e.text());
    // During start-up the status line would not do, because load_accounts_from_file sets it
    // afterwards and would hide the message.
    if (starting_)
      report_at_start(text);
    else
      status_var = QStringLiteral("❌ ") + text;
    return false;
  }
}

bool CorvantisApp::save_replied() {
  try {
    RepliedFile::save(StateFile(REPLIED_FILE), replied_ids);
    return true;
  } catch (const StateFileError& e) {
    status_var =
        QStringLiteral("❌ Could not save the list of messages replied to: %1").arg(e.text());
    return false;
  }
}

namespace {

// `what` says what happened, with %1 where the store's reason goes.
QString password_problem(const QString& what, const QString& error, const QStringList& addresses) {
  return what.arg(error) + QStringLiteral(":\n\n") + addresses.join(QLatin1Char('\n'));
}

}  // namespace

// Only a failure of the accounts file leads to this error box. Passwords that the secret store did
// not take come back in the SaveResult, and write_accounts_file warns about them itself.
void CorvantisApp::save_accounts_to_file() {
  try {
    write_accounts_file();
  } catch (const StateFileError& e) {
    dialogs().show_error(root, QStringLiteral("Error"),
                         QStringLiteral("Failed to save: %1").arg(e.text()));
  }
}

void CorvantisApp::write_accounts_file() {
  const AccountsStorage::SaveResult result = accounts_storage_->save(grid->get_all_accounts());
  status_var = QStringLiteral("💾 Saved %1 account(s)").arg(result.written);
  QStringList problems;
  if (!result.passwords_not_stored.isEmpty())
    problems << password_problem(QStringLiteral("The passwords of these accounts could not be "
                                                "stored in the secret store (%1); they stay in "
                                                "the table until Corvantis is closed. Save again "
                                                "once the secret store is available"),
                                 result.store_error, result.passwords_not_stored);
  if (!result.passwords_not_removed.isEmpty())
    problems << password_problem(QStringLiteral("The stored passwords of these accounts, which "
                                                "are no longer in the table, could not be "
                                                "removed from the secret store (%1); the next "
                                                "save tries again"),
                                 result.store_error, result.passwords_not_removed);
  if (!problems.isEmpty())
    dialogs().show_warning(root,
                           result.passwords_not_stored.isEmpty()
                               ? QStringLiteral("Passwords not removed")
                               : QStringLiteral("Passwords not stored"),
                           problems.join(QStringLiteral("\n\n")));
}

void CorvantisApp::load_accounts_from_file() {
  if (!accounts_storage_->file_exists()) {
    accounts_storage_->load_nothing();
    grid->clear_all();
    status_var = QStringLiteral("No saved accounts. Click ➕ Add Account to start.");
    return;
  }
  AccountsStorage::LoadResult result;
  try {
    result = accounts_storage_->load();
    grid->load_accounts(result.accounts);
  } catch (const std::exception& e) {
    show_box({StartBox::Error, QStringLiteral("Error"),
              QStringLiteral("Failed to load: %1").arg(QString::fromStdString(e.what()))});
    return;
  }
  status_var = QStringLiteral("Loaded %1 account(s)").arg(result.accounts.size());
  if (!result.passwords_not_loaded.isEmpty())
    show_box({StartBox::Warning, QStringLiteral("Passwords not loaded"),
              password_problem(QStringLiteral("The passwords of these accounts could not be read "
                                              "from the secret store (%1), so they were not "
                                              "loaded; the stored passwords are kept until you "
                                              "type new ones"),
                               result.store_error, result.passwords_not_loaded)});
}

void CorvantisApp::add_account_row() {
  grid->add_row(std::nullopt, true);
  // The focus moves in a later task, and the table may have changed by then, which is why
  // _focus_row_email checks the index again.
  ui_queue_.post(50, [this] { _focus_row_email(0); });
}

void CorvantisApp::_focus_row_email(int row) {
  if (row < 0 || row >= grid->num_rows()) return;
  grid->focus_cell(row, AccountsModel::EMAIL, true);
}

void CorvantisApp::delete_selected_row() {
  const std::optional<int> row = grid->get_current_row();
  if (!row) {
    dialogs().show_info(root, QStringLiteral("Info"),
                        QStringLiteral("Click a cell first to select a row."));
    return;
  }
  if (*row >= grid->num_rows()) return;
  const Account values = grid->get_row_data(*row);
  // A row without an address is deleted with no question. The number shown counts from 1, so index
  // 0 is asked about as row 1.
  if (!values.email.isEmpty() &&
      !dialogs().ask_yes_no(root, QStringLiteral("Confirm"),
                            QStringLiteral("Delete row %1 (%2)?").arg(*row + 1).arg(values.email)))
    return;
  grid->delete_row(*row);
}

void CorvantisApp::select_all() { grid->select_all(); }

void CorvantisApp::deselect_all() { grid->deselect_all(); }

// The two are emptied together because each row's id is looked up in items; clearing just one
// would leave rows without records or records without rows.
void CorvantisApp::reset_message_list() {
  email_grid->clear();
  items.reset();
}

namespace {

using ListRows = std::vector<std::tuple<EmailListRow, QSet<QString>, QString>>;

// The records' rows, each with the next item id; the records join the item store.
ListRows list_rows(const std::vector<EmailRecord>& records, ItemStore& items,
                   const RepliedSet& replied) {
  ListRows rows;
  rows.reserve(records.size());
  for (const EmailRecord& record : records) {
    const QString iid = items._gen_iid();
    rows.emplace_back(MessageRows::row_of(record, replied),
                      QSet<QString>{MessageRows::status_of(record, replied).tag}, iid);
    items.add(iid, record);
  }
  return rows;
}

}  // namespace

void CorvantisApp::_add_email_batch(const std::vector<EmailRecord>& records) {
  email_grid->add_rows(list_rows(records, items, replied_ids));
}

void CorvantisApp::_add_arrivals(const std::vector<EmailRecord>& records) {
  email_grid->insert_rows_at_top(list_rows(records, items, replied_ids));
}

void CorvantisApp::mark_as_replied(const QString& message_id, const std::optional<ItemRef>& item) {
  if (message_id.isEmpty()) return;
  // The id stays in memory even when the save fails, so is_replied answers yes until the program
  // ends, and the next save that works writes it too.
  replied_ids.insert(message_id);
  if (!save_replied()) return;  // reported on the status line; the row keeps its look
  if (item && !item->iid.isEmpty()) _refresh_status_icon(*item);
}

void CorvantisApp::_refresh_status_icon(const ItemRef& item) {
  if (item.run != items.run()) return;  // an id of an earlier check run names nothing now
  const std::optional<int> row = email_grid->find_row_by_meta(item.iid);
  const EmailRecord* record = items.record(item);
  // The row and the record are looked up separately, and if either is gone there is nothing to
  // restyle.
  if (!row || !record) return;
  const MessageRows::Status status = MessageRows::status_of(*record, replied_ids);
  // Starts from the row as it is shown and changes just the two status fields, so the other
  // columns keep their text.
  EmailListRow shown = email_grid->rows_data(*row);
  shown.status = status.mark;
  shown.status_description = status.description;
  email_grid->update_row(*row, shown, QSet<QString>{status.tag});
}

void CorvantisApp::_on_email_double_click(int, const QString& iid) {
  if (iid.isEmpty()) return;
  // Ties the id to the current run. The viewer keeps this reference, so a reply sent from it after
  // a newer check has begun is still recorded but restyles no row.
  const ItemRef item = items.ref(iid);
  const EmailRecord* record = items.record(item);
  const Account* account = items.account(item);
  if (!record || !account || account->email.isEmpty()) return;
  (new EmailViewerWindow(root, *record, *account, *this, item))->show();
}

void CorvantisApp::test_connection() { connection_test_.test_connection(); }

void CorvantisApp::export_csv() { csv_.export_csv(); }

void CorvantisApp::import_csv() { csv_.import_csv(); }

void CorvantisApp::delete_selected_emails() { deletion_.delete_selected_emails(); }

void CorvantisApp::delete_single_email(ItemRef item, EmailRecord record, Account account,
                                       std::function<void(bool)> done) {
  deletion_.delete_single_email(std::move(item), std::move(record), std::move(account),
                                std::move(done));
}

std::vector<Account> CorvantisApp::get_all_accounts() const { return grid->get_all_accounts(); }

void CorvantisApp::pick_since_datetime() {
  DateTimePicker picker(root, dialogs(), QStringLiteral("Check Emails Since..."));
  picker.wait();
  // No result means that the choice was not confirmed.
  if (!picker.result) return;  // an earlier choice stays
  since_datetime = *picker.result;
  since_label_var = picker.result->text();
}

std::optional<std::vector<CheckAccount>> CorvantisApp::accounts_to_check() {
  const auto selected = grid->get_selected_accounts();
  if (selected.empty()) {
    dialogs().show_info(root, QStringLiteral("Info"),
                        QStringLiteral("Check ✔ the accounts you want to fetch emails from."));
    return std::nullopt;
  }
  std::vector<CheckAccount> accounts;
  for (const auto& [row, account] : selected)
    if (account.enabled.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
      accounts.push_back({grid->row_id(row), account});
  if (accounts.empty()) {
    dialogs().show_info(root, QStringLiteral("Info"),
                        QStringLiteral("All selected accounts are disabled."));
    return std::nullopt;
  }
  return accounts;
}

void CorvantisApp::check_selected_emails() {
  if (check_running_) return;
  std::optional<std::vector<CheckAccount>> accounts = accounts_to_check();
  if (!accounts) return;
  CheckRun::Job job;
  job.accounts = std::move(*accounts);
  job.mode = fetch_mode();
  if (job.mode == QLatin1String("since_date")) {
    if (!since_datetime) {
      dialogs().show_info(root, QStringLiteral("Info"),
                          QStringLiteral("Please pick a start date/time first."));
      return;
    }
    // Only the day counts, for this run and every later one; the label keeps the time picked.
    since_datetime->time = QTime(0, 0);
  }
  const std::optional<int> num = num_emails();
  if (!num) return;
  job.settings = CheckSettings{*num, unread_only(), check_spam(), std::nullopt};
  // Only the date counts: it stays readable also on a day whose local midnight does not exist.
  if (since_datetime) job.settings.since_dt = QDateTime(since_datetime->date, QTime(0, 0));

  status_var = QStringLiteral("⏳ Checking %1 account(s)...").arg(job.accounts.size());
  progress_var = 0;
  reset_message_list();

  // The run owns the seen store until it hands it back at its end.
  job.seen = seen_ids;
  job.seen_file = QDir::current().absoluteFilePath(SEEN_FILE);
  job.run = check_presenter_.begin_run();
  set_check_running(true);
  watch_.follow_run(job.accounts);
  try {
    CheckRun::start(std::move(job), services_.imap, ui_queue_.poster(), &check_presenter_);
  } catch (const std::system_error& e) {  // no thread could be started
    _on_check_finished();
    status_var = QStringLiteral("❌ Could not start the check: %1").arg(QString::fromUtf8(e.what()));
  }
}

void CorvantisApp::_on_check_finished() {
  set_check_running(false);
  watch_.run_finished();
}

void CorvantisApp::set_check_running(bool running) {
  // The flag is what refuses a second run; the button only shows it. The button is found by its
  // label, so the text below must match the toolbar's exactly, or its look would no longer follow
  // the flag.
  check_running_ = running;
  if (ThemedButton* button = toolbar_->button(QStringLiteral("📬 Check Emails")))
    button->set_state(running ? ThemedButton::State::Disabled : ThemedButton::State::Normal);
}

void CorvantisApp::send_desktop_notification(int count,
                                             const std::vector<EmailRecord>& all_emails) {
  if (!services_.notifier) return;
  const QString body = NewMailNotice::body(count, all_emails);
  services_.notifier->notify(QStringLiteral("Corvantis"), NewMailNotice::title(count),
                             body.isEmpty() ? QStringLiteral("You have new emails.") : body, 10);
}

void CorvantisApp::send_notification(int count, const std::vector<EmailRecord>& all_emails) {
  send_desktop_notification(count, all_emails);
  dialogs().show_info(root, QStringLiteral("📬 New Emails"),
                      NewMailNotice::box_text(count, all_emails));
}
