// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EmailRecord.h"
#include "ItemStore.h"
#include "MessageDeleter.h"

#include <QString>
#include <functional>
#include <vector>

class CorvantisApp;

// The deletion commands in the main window: the question, the "⏳" status, a worker running
// MessageDeleter, and the list, maps, status line and dialogs afterwards. Every dialog is
// owned by the main window. Item ids carry their check run, so an outcome arriving after a new
// run touches none of its rows.
class DeletionPresenter {
 public:
  explicit DeletionPresenter(CorvantisApp& app) : app_(app) {}

  void delete_selected_emails();
  void _on_delete_complete(const std::vector<ItemRef>& items, const DeletionTally& tally);
  // `record` and `account` are the asker's own; they are used for an item of an earlier run.
  // Everything is a copy of the asker's: the question lets the asker go (a viewer closed
  // meanwhile), and `done` must then tell nobody.
  void delete_single_email(ItemRef item, EmailRecord record, Account account,
                           std::function<void(bool)> done);
  void _ui_update(const ItemRef& item, const std::function<void(bool)>& done);

 private:
  void remove_item(const ItemRef& item, QSet<int>* rows);

  CorvantisApp& app_;
};
