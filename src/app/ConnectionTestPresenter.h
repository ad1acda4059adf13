// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class CorvantisApp;

// "🔌 Test" in the main window: the check that something is ticked, the "⏳" status, a worker
// running ConnectionTest, then the rows' tints, the status line and the results box. Rows are
// addressed by the index they had when the test started.
class ConnectionTestPresenter {
 public:
  explicit ConnectionTestPresenter(CorvantisApp& app) : app_(app) {}

  void test_connection();

 private:
  CorvantisApp& app_;
};
