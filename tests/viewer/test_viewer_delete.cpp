// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's Delete against a host that records the request: what it asks for, and what the
// answer does to the window.
#include "BccPicker.h"
#include "Dialogs.h"
#include "EmailViewerWindow.h"
#include "RecordingDialogs.h"
#include "ReplyComposer.h"
#include "ThemedButton.h"
#include "ViewerHost.h"
#include "Wait.h"
#include "WindowSystemClose.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

class RecordingHost : public ViewerHost {
 public:
  std::vector<ItemRef> deletions;
  std::function<void(bool)> done;
  RecordingDialogs recorded;
  UiTaskQueue queue;
  WorkInFlight in_flight;

  bool is_replied(const QString&) const override { return false; }
  void mark_as_replied(const QString&, const std::optional<ItemRef>&) override {}
  void delete_single_email(ItemRef item, EmailRecord, Account,
                           std::function<void(bool)> callback) override {
    deletions.push_back(item);
    done = std::move(callback);
  }
  std::vector<Account> get_all_accounts() const override { return {}; }
  Dialogs& dialogs() override { return recorded; }
  UiTaskQueue& ui_queue() override { return queue; }
  SmtpSettings smtp_settings() const override { return {}; }
  QWidget* main_window() override { return nullptr; }
  void show_status(const QString&) override {}
  WorkInFlight& work_in_flight() override { return in_flight; }
};

struct DeleteFixture : testing::Test {
  RecordingHost host;
  QPointer<EmailViewerWindow> viewer;

  void SetUp() override { open_viewer(); }
  void open_viewer() {
    EmailRecord r;
    r.subject = "to go";
    r.message_id = "<m@x.test>";
    viewer = new EmailViewerWindow(nullptr, r, DEFAULTS, host, ItemRef{"E3", 7});
    viewer->show();
  }
  void TearDown() override { delete viewer.data(); }
  void press_delete() { QTest::mouseClick(viewer->button("🗑 Delete"), Qt::LeftButton); }
};

}  // namespace

TEST_F(DeleteFixture, ADeletionClosesTheWindowAfterOneAndAHalfSeconds) {
  press_delete();
  ASSERT_EQ(host.deletions.size(), 1u);
  EXPECT_EQ(host.deletions[0], (ItemRef{"E3", 7}));  // its own item of its own run
  QElapsedTimer clock;
  clock.start();
  host.done(true);
  EXPECT_EQ(viewer->toolbar_status->text(), "🗑 Deleted from server");
  ASSERT_TRUE(wait_until([&] { return viewer.isNull(); }));
  EXPECT_GE(clock.elapsed(), 1400);
}

TEST_F(DeleteFixture, AFailedDeletionLeavesTheWindowAsItIs) {
  press_delete();
  host.done(false);
  EXPECT_EQ(viewer->toolbar_status->text(), "");
  EXPECT_EQ(host.queue.pending(), 0u);
  EXPECT_TRUE(viewer->isVisible());
}

TEST_F(DeleteFixture, AnAnswerForAClosedWindowDoesNothing) {
  press_delete();
  viewer->close();
  ASSERT_TRUE(wait_until([&] { return viewer.isNull(); }));
  host.done(true);  // must not touch the window
  EXPECT_EQ(host.queue.pending(), 0u);
}

// The window waits for its own dialogs before closing, which would otherwise be deleted while
// they wait for an answer: a box of the window, of a widget inside it, of a dialog of its own.
TEST_F(DeleteFixture, TheCloseWaitsForTheWindowsOwnDialogs) {
  struct Owner {
    const char* name;
    std::function<QWidget*(EmailViewerWindow*)> of;
  };
  const Owner owners[] = {
      {"the window", [](EmailViewerWindow* v) -> QWidget* { return v; }},
      {"its body", [](EmailViewerWindow* v) -> QWidget* { return v->body_text; }},
      {"a dialog of its own",
       [](EmailViewerWindow* v) -> QWidget* {
         auto* own = new QDialog(v);
         own->show();
         return own;
       }},
  };
  for (const Owner& owner : owners) {
    const char* name = owner.name;
    if (!viewer) open_viewer();
    press_delete();
    host.done(true);
    QWidget* parent = owner.of(viewer);
    auto* box = new QDialog(parent);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    ASSERT_TRUE(wait_until([&] { return host.queue.pending() == 0u; })) << name;  // close tried
    ASSERT_FALSE(viewer.isNull()) << name;
    EXPECT_TRUE(viewer->isVisible()) << name;
    box->close();
    if (parent != viewer && qobject_cast<QDialog*>(parent)) parent->close();
    EXPECT_TRUE(wait_until([&] { return viewer.isNull(); })) << name;
  }
}

// The crash that this guards against: the window's "Send Failed" box is up, the main window's
// close question opens over it, and meanwhile the deletion ends. The close falls due under the
// question; the window must stay until its box is answered, then close.
TEST_F(DeleteFixture, TheCloseWaitsForItsBoxUnderAQuestionOfTheMainWindow) {
  QWidget main_window;
  main_window.show();
  MessageBoxDialogs boxes;
  auto box_up = [](const QString& title) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->windowTitle() == title ? box : nullptr;
  };
  QTimer give_up;  // a test that went wrong leaves no box behind
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, [] {
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
      dialog->reject();
  });
  give_up.start(20000);

  press_delete();
  bool stayed_under_question = false;
  bool stayed_after_question = false;
  QTimer::singleShot(0, [&] {  // runs in the box's event loop
    if (!wait_until([&] { return box_up("Send Failed") != nullptr; })) return;
    QTimer::singleShot(0, [&] {  // runs in the question's event loop
      if (!wait_until([&] { return box_up("Quit Corvantis?") != nullptr; })) return;
      host.done(true);
      wait_until([&] { return host.queue.pending() == 0u || viewer.isNull(); });  // close tried
      stayed_under_question = !viewer.isNull() && viewer->isVisible();
      if (QMessageBox* question = box_up("Quit Corvantis?")) question->reject();
    });
    boxes.ask_yes_no(&main_window, "Quit Corvantis?", "Still running:", true, Dialogs::Default::No);
    stayed_after_question = !viewer.isNull() && viewer->isVisible();
    if (QMessageBox* box = box_up("Send Failed")) box->accept();
  });
  boxes.show_error(viewer, "Send Failed", "Could not send reply:\n\nrefused");
  EXPECT_TRUE(stayed_under_question);
  EXPECT_TRUE(stayed_after_question);
  EXPECT_TRUE(wait_until([&] { return viewer.isNull(); }));
}

namespace {

// Counts the close events that reach a widget.
struct CloseEvents : QObject {
  int seen = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) ++seen;
    return false;
  }
};

}  // namespace

// While a dialog of the window is up, the window system's request to close the window leaves the
// window and the dialog as they are, as on X11, where Qt drops it: Qt 6.4's Wayland plugin
// passes the compositor's request on, and the window closing under its message box deleted the
// box while the box waited for its answer.
TEST_F(DeleteFixture, AWindowSystemCloseWhileADialogOfTheWindowIsUpLeavesBoth) {
  struct Dialog {
    const char* name;
    std::function<void(EmailViewerWindow*)> open;  // returns once the dialog is gone
  };
  const Dialog dialogs[] = {
      {"a message box of the window",
       [](EmailViewerWindow* v) {
         MessageBoxDialogs().show_warning(v, "Missing", "Reply body is empty.");
       }},
      {"the BCC picker",
       [](EmailViewerWindow* v) {
         QPointer<BccPicker> picker = BccPicker::open_for(v, {"a@x.test"}, v->composer->bcc_entry);
         ASSERT_TRUE(wait_until([&] { return picker.isNull(); }, 20000));
       }},
  };
  for (const Dialog& dialog : dialogs) {
    SCOPED_TRACE(dialog.name);
    CloseEvents closes;
    viewer->installEventFilter(&closes);
    bool requested = false;
    bool both_stayed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* up = QApplication::activeModalWidget();
      if (!up) return;
      if (!requested) {
        requested = true;
        ASSERT_TRUE(send_window_system_close(viewer)) << window_system_close_name().toStdString();
        return;
      }
      if (closes.seen == 0) return;  // not delivered yet
      poll.stop();
      both_stayed = !viewer.isNull() && viewer->isVisible() && up->isVisible();
      up->close();
    });
    poll.start(20);
    QTimer give_up;  // dies with this round: it never closes a later dialog
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, [] {
      if (QWidget* up = QApplication::activeModalWidget()) up->close();
    });
    give_up.start(20000);
    dialog.open(viewer);
    EXPECT_TRUE(both_stayed);
    ASSERT_FALSE(viewer.isNull());
    EXPECT_TRUE(viewer->isVisible());
  }
  // With no dialog up the request closes the window.
  ASSERT_TRUE(send_window_system_close(viewer));
  EXPECT_TRUE(wait_until([&] { return viewer.isNull(); }));
}
