// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CorvantisApp.h"
#include "ExcelGrid.h"
#include "MemoryCredentialStore.h"
#include "RecordingDialogs.h"
#include "TempWorkDir.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

// An account of DEFAULTS with an address and a password.
inline Account account(const QString& email, const QString& password = {}) {
  // Works on a copy, so DEFAULTS stays as it is for other tests.
  Account a = DEFAULTS;
  a.email = email;
  a.password = password;
  return a;
}

// The program's main window with its accounts grid, shown and active.
struct GridFixture : testing::Test {
  // Declared first, so the working directory has changed before the other members are built and is
  // restored after they are gone.
  TempWorkDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  QWidget root;
  std::unique_ptr<CorvantisApp> app;
  ExcelGrid* grid = nullptr;

  void SetUp() override {
    app = std::make_unique<CorvantisApp>(
        &root, AppServices{std::make_shared<MemoryCredentialStore>(), dialogs});
    grid = app->grid;
    root.resize(1600, 800);
    root.show();
    QApplication::setActiveWindow(&root);
    // entry() and focused() depend on the keyboard focus, which Qt gives only to widgets of the
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root, 30000));
  }
  // The app was given a pointer to `root`, so it goes while `root` still exists.
  void TearDown() override { app.reset(); }

  // Loads n accounts numbered from 0: fill(2) gives u0@x with p0 and u1@x with p1.
  void fill(int n) {
    std::vector<Account> rows;
    for (int i = 0; i < n; ++i)
      rows.push_back(account(QStringLiteral("u%1@x").arg(i), QStringLiteral("p%1").arg(i)));
    grid->load_accounts(rows);
    QApplication::processEvents();
  }
  // In viewport coordinates, which is why click() sends its event to the viewport and not to the
  // grid.
  QPoint cell_centre(int r, int c) { return grid->visualRect(grid->model()->index(r, c)).center(); }
  void click(int r, int c, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, cell_centre(r, c));
  }
  void click_row_number(int r, Qt::KeyboardModifiers mods = {}) {
    QHeaderView* h = grid->verticalHeader();
    // Five pixels past the section's top edge, to land inside row r and not on the border with its
    // neighbour.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, mods,
                      QPoint(h->width() / 2, h->sectionViewportPosition(r) + 5));
  }
  void click_header(int c) {
    QHeaderView* h = grid->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(c) + 10, h->height() / 2));
  }
  // Null when nothing has the focus or the focused widget is not a line edit.
  QLineEdit* entry() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }
  // (row, column) of the entry with keyboard focus, or (-1, -1).
  GridSelection::Cell focused() {
    QLineEdit* e = entry();
    // A line edit elsewhere in the window does not count as a cell.
    if (!e || e->parentWidget() != grid->viewport()) return {-1, -1};
    return {e->property("grid_row").toInt(), e->property("grid_column").toInt()};
  }
  QColor background(int r, int c) {
    return grid->model()->index(r, c).data(Qt::BackgroundRole).value<QColor>();
  }
};

using Cell = GridSelection::Cell;
