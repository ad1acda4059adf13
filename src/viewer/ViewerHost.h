// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Account.h"
#include "Dialogs.h"
#include "EmailRecord.h"
#include "ItemStore.h"
#include "SmtpSession.h"
#include "UiTaskQueue.h"
#include "WorkInFlight.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

// What a message viewer needs of the application: the replied set, the list, the accounts grid,
// dialogs, the UI task queue, the SMTP settings, the main window with its status line, and the
// register of work in flight. The application implements it; tests may too.
// A worker's outcome reaches the host through its queue only, so a host must own the queue it
// gives out: tasks die with it.
class ViewerHost {
 public:
  virtual ~ViewerHost() = default;

  virtual bool is_replied(const QString& message_id) const = 0;
  // Records a reply and restyles the list row of `item` while it belongs to the current run.
  virtual void mark_as_replied(const QString& message_id, const std::optional<ItemRef>& item) = 0;
  // Deletes the message of `item` on its server; `done` learns whether it was deleted. The
  // record and account are the viewer's own: an item of an earlier check run deletes them,
  // never what now carries its id. All are copies: the viewer may be gone once the user has
  // answered the question.
  virtual void delete_single_email(ItemRef item, EmailRecord record, Account account,
                                   std::function<void(bool)> done) = 0;
  // The accounts grid's rows that have an address, in grid order.
  virtual std::vector<Account> get_all_accounts() const = 0;
  virtual Dialogs& dialogs() = 0;
  virtual UiTaskQueue& ui_queue() = 0;
  virtual SmtpSettings smtp_settings() const = 0;
  // Owns what is shown about a send whose viewer has closed.
  virtual QWidget* main_window() = 0;
  virtual void show_status(const QString& text) = 0;
  // Sends register here while they run, so closing the program asks first.
  virtual WorkInFlight& work_in_flight() = 0;
};
