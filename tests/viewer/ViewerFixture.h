// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CorvantisApp.h"
#include "EmailViewerWindow.h"
#include "MemoryCredentialStore.h"
#include "RecordingDialogs.h"
#include "ReplyComposer.h"
#include "TempWorkDir.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QWidget>

// The program's main window with a message list to open viewers from.
struct ViewerFixture : testing::Test {
  TempWorkDir dir;
  // Shared with the app, so a test can read which boxes the program asked for.
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  QWidget root;
  std::unique_ptr<CorvantisApp> app;

  void start(ImapSettings imap = {}, SmtpSettings smtp = {}) {
    app = std::make_unique<CorvantisApp>(
        &root,
        AppServices{std::make_shared<MemoryCredentialStore>(), dialogs, nullptr, imap, smtp});
    root.resize(1600, 900);
    root.show();
  }
  void SetUp() override { start(); }
  void TearDown() override {
    // Viewers hold on to the app they were opened from, so they go first. The loop walks a list of
    // its own, which deleting windows does not disturb.
    for (EmailViewerWindow* v : viewers()) delete v;
    app.reset();
  }

  // Finds the visible viewers only: a closed or hidden one is not counted, even if it still
  // exists.
  std::vector<EmailViewerWindow*> viewers() const {
    std::vector<EmailViewerWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = qobject_cast<EmailViewerWindow*>(w); v && v->isVisible()) out.push_back(v);
    return out;
  }
  // A double click on the list row, as the user makes it.
  void double_click(int row) {
    auto* list = app->email_grid;
    // visualRect gives viewport coordinates, which is why the clicks go to the viewport and not to
    // the list itself.
    const QPoint p = list->visualRect(list->model()->index(row, 4)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
  }
};
