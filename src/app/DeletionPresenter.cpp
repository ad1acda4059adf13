// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeletionPresenter.h"

#include "CorvantisApp.h"

#include <QSet>
#include <system_error>
#include <thread>

namespace {

// Deletes mail on the server after a question and brings the outcome back to the window. Both
// delete commands copy what the worker needs, ask with No as the default, register the work as in
// flight and start a detached thread. The worker touches no widget: it posts closures to the UI
// queue, and these end the registration first, then update list, status and dialogs. The closures
// hold a plain this, so the presenter has to outlive them.
const QString CONFIRM_TITLE = QStringLiteral("⚠️ Confirm Deletion");

}  // namespace

void DeletionPresenter::delete_selected_emails() {
  EmailListGrid& list = *app_.email_grid;
  const std::vector<int> rows = list.get_selected_row_indices();  // hidden rows included
  if (rows.empty()) {
    app_.dialogs().show_info(app_.root, QStringLiteral("Info"),
                             QStringLiteral("Select one or more emails in the list first."));
    return;
  }
  std::vector<ItemRef> items;
  QStringList preview;
  for (int row : rows) {
    const QString& iid = list.row_meta(row);
    // A row without an id can't be matched to an item, so it is left out of the count as well as
    // of the batch.
    if (iid.isEmpty()) continue;
    const ItemRef item = app_.items.ref(iid);
    items.push_back(item);
    // Only the first five subjects are listed, each cut by the deleter's own helper. With 7 items
    // and all records present the question shows five lines and "...and 2 more".
    if (preview.size() < 5)
      if (const EmailRecord* record = app_.items.record(item))
        preview << QStringLiteral("  • ") +
                       MessageDeleter::cut(
                           record->subject.isEmpty() ? QStringLiteral("?") : record->subject, 60);
  }
  if (items.empty()) return;
  const int count = int(items.size());
  QString shown = preview.join(QLatin1Char('\n'));
  if (count > 5) shown += QStringLiteral("\n  ...and %1 more").arg(count - 5);
  // The count is filled in before the subjects, so a "%1" inside a subject is shown as it is and
  // not taken for a placeholder.
  if (!app_.dialogs().ask_yes_no(
          app_.root, CONFIRM_TITLE,
          QStringLiteral("Permanently delete %1 email(s) from the server?\n\n%2\n\nThis CANNOT be "
                         "undone.")
              .arg(count)
              .arg(shown),
          /*warning=*/true, Dialogs::Default::No))
    return;
  app_.status_var = QStringLiteral("⏳ Deleting %1 email(s)...").arg(count);

  // The worker gets copies taken now; it reads nothing of the program's state.
  std::vector<DeletionItem> work;
  // Looked up again after the answer, so the copies show the store as it is at that time. An item
  // whose record or account is no longer there stays in the batch with an empty optional.
  for (const ItemRef& item : items) {
    const EmailRecord* record = app_.items.record(item);
    const Account* account = app_.items.account(item);
    work.push_back({item.iid, record ? std::optional(*record) : std::nullopt,
                    account ? std::optional(*account) : std::nullopt});
  }
  // Registered before the thread exists, so the matching end() can't come first. The id is ended
  // in one of two places: the posted completion, or the handler for a thread that did not start.
  const WorkInFlight::Id running = app_.work_in_flight().begin(
      WorkInFlight::Kind::Deletion,
      QStringLiteral("Deleting %1 email(s) from the server").arg(count));
  // The deleter is built here, so the settings are read on the calling thread. The moves empty
  // `work` and `items`, so nothing after this may use them.
  auto worker = [deleter = MessageDeleter(app_.imap_settings()), work = std::move(work),
                 items = std::move(items), poster = app_.ui_queue().poster(), running, this] {
    const DeletionTally tally = deleter.delete_batch(work);
    poster.post(0, [this, items, tally, running] {
      app_.work_in_flight().end(running);
      _on_delete_complete(items, tally);
    });
  };
  try {
    // Nothing joins the thread; its tally comes back only through the posted closure.
    std::thread(std::move(worker)).detach();
  } catch (const std::system_error& e) {  // no thread could be started: nothing was deleted
    app_.work_in_flight().end(running);
    app_.status_var =
        QStringLiteral("❌ Could not start the deletion: %1").arg(QString::fromUtf8(e.what()));
  }
}

// Takes the item out of the store but only notes its row in `rows`. The caller deletes the rows
// together afterwards, since deleting one at once would shift the numbers of those below it: with
// rows 2 and 5, removing 2 first turns 5 into 4.
void DeletionPresenter::remove_item(const ItemRef& item, QSet<int>* rows) {
  if (item.run != app_.items.run()) return;  // a later check run has refilled the list
  if (const auto row = app_.email_grid->find_row_by_meta(item.iid)) rows->insert(*row);
  app_.items.remove(item.iid);
}

void DeletionPresenter::_on_delete_complete(const std::vector<ItemRef>& items,
                                            const DeletionTally& tally) {
  QSet<int> rows;
  for (const ItemRef& item : items) remove_item(item, &rows);
  // Nothing to remove (a new check run came first): the new list keeps its selection and filter.
  if (!rows.isEmpty()) app_.email_grid->delete_rows(rows);
  // Counted after the rows are gone. With 3 deleted, 1 failed and 12 left the status reads "✅
  // Deleted 3 email(s) · ❌ 1 failed · 12 remaining".
  const int remaining = app_.email_grid->num_rows();
  QString status = QStringLiteral("✅ Deleted %1 email(s)").arg(tally.deleted);
  if (tally.failed > 0) status += QStringLiteral(" · ❌ %1 failed").arg(tally.failed);
  status += QStringLiteral(" · %1 remaining").arg(remaining);
  app_.status_var = status;
  // The warning needs error texts and shows at most ten of them. Without texts, a failure count
  // appears in the status line only.
  if (tally.failed > 0 && !tally.errors.isEmpty()) {
    app_.dialogs().show_warning(app_.root, QStringLiteral("Some Deletions Failed"),
                                QStringLiteral("Deleted: %1\nFailed: %2\n\n%3")
                                    .arg(tally.deleted)
                                    .arg(tally.failed)
                                    .arg(tally.errors.mid(0, 10).join(QLatin1Char('\n'))));
  } else if (tally.deleted > 0) {
    app_.dialogs().show_info(
        app_.root, QStringLiteral("Deleted"),
        QStringLiteral("Successfully deleted %1 email(s) from server.").arg(tally.deleted));
  }
}

void DeletionPresenter::delete_single_email(ItemRef item, EmailRecord own_record,
                                            Account own_account, std::function<void(bool)> done) {
  std::optional<EmailRecord> record;
  std::optional<Account> account;
  if (item.run == app_.items.run()) {
    // An item of this run is what the list holds for it; gone from the list, it is gone.
    if (const EmailRecord* r = app_.items.record(item)) record = *r;
    if (const Account* a = app_.items.account(item)) account = *a;
  } else {
    record = std::move(own_record);
    account = std::move(own_account);
  }
  if (!record || !account || account->email.isEmpty()) {
    app_.dialogs().show_error(app_.root, QStringLiteral("Error"),
                              QStringLiteral("Email data not found."));
    return;
  }
  const QString subject = MessageDeleter::cut(
      record->subject.isEmpty() ? QStringLiteral("(No Subject)") : record->subject, 60);
  if (!app_.dialogs().ask_yes_no(
          app_.root, CONFIRM_TITLE,
          QStringLiteral("Permanently delete this email from the server?\n\nSubject: %1\n\nThis "
                         "CANNOT be undone.")
              .arg(subject),
          /*warning=*/true, Dialogs::Default::No))
    return;
  app_.status_var = QStringLiteral("⏳ Deleting email...");

  const WorkInFlight::Id running = app_.work_in_flight().begin(
      WorkInFlight::Kind::Deletion,
      QStringLiteral("Deleting the email \"%1\" from the server").arg(subject));
  auto worker = [deleter = MessageDeleter(app_.imap_settings()), record = *record,
                 account = *account, item, done, poster = app_.ui_queue().poster(), running, this] {
    if (record.message_id.isEmpty()) {
      poster.post(0, [this, running] {
        app_.work_in_flight().end(running);
        app_.dialogs().show_error(app_.root, QStringLiteral("Error"),
                                  QStringLiteral("No Message-ID."));
      });
      return;
    }
    try {
      if (deleter.delete_one(record, account) == MessageDeleter::Outcome::Deleted) {
        poster.post(0, [this, item, done, running] {
          app_.work_in_flight().end(running);
          _ui_update(item, done);
        });
        return;
      }
      poster.post(0, [this, running] {
        app_.work_in_flight().end(running);
        app_.dialogs().show_warning(app_.root, QStringLiteral("Not Found"),
                                    QStringLiteral("Email not found on server (may already be "
                                                   "deleted)."));
      });
    } catch (const std::exception& e) {
      poster.post(0, [this, running, error = QString::fromUtf8(e.what())] {
        app_.work_in_flight().end(running);
        app_.dialogs().show_error(app_.root, QStringLiteral("Delete Failed"), error);
      });
      poster.post(0, [this] { app_.status_var = QStringLiteral("❌ Delete failed."); });
    }
    if (done) poster.post(0, [done] { done(false); });
  };
  try {
    std::thread(std::move(worker)).detach();
  } catch (const std::system_error& e) {  // no thread could be started
    app_.work_in_flight().end(running);
    app_.dialogs().show_error(app_.root, QStringLiteral("Delete Failed"),
                              QString::fromUtf8(e.what()));
    app_.status_var = QStringLiteral("❌ Delete failed.");
    if (done) done(false);
  }
}

// The batch's removal for a single item. If a later run has refilled the list, `rows` stays empty
// and the list is left alone, but the status and done(true) still follow, since the message was
// deleted.
void DeletionPresenter::_ui_update(const ItemRef& item, const std::function<void(bool)>& done) {
  QSet<int> rows;
  remove_item(item, &rows);
  if (!rows.isEmpty()) app_.email_grid->delete_rows(rows);
  app_.status_var = QStringLiteral("✅ Email deleted from server.");
  if (done) done(true);
}
