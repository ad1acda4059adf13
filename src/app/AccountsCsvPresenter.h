// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class CorvantisApp;

// "📤 Export CSV" and "📥 Import CSV": the file dialogs, the accounts grid, the save after an
// import, the status line and the boxes. Both run on the UI thread from start to end.
class AccountsCsvPresenter {
 public:
  explicit AccountsCsvPresenter(CorvantisApp& app) : app_(app) {}

  void export_csv();
  void import_csv();

 private:
  CorvantisApp& app_;
};
