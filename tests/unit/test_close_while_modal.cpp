// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the main window through the window system while a modal dialog is up: on X11 the
// window manager's WM_DELETE_WINDOW message, on Wayland the compositor's xdg_toplevel close
// event, each as the window system delivers it to the program.
#include "BccPicker.h"
#include "CloseConfirmation.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "MainWindowCloseGuard.h"
#include "MemoryCredentialStore.h"
#include "ProgramWindow.h"
#include "RecordingDialogs.h"
#include "WindowSystemClose.h"
#include "WorkInFlight.h"

#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <vector>

namespace {

// A way in which the window system asks the program to close one of its windows, as it does when
// the user clicks the window's close button (or presses Alt+F4).
struct CloseRequest {
  const char* name;
  void (*send)(QWidget* window);
};

// The ways of the platform that the test runs on.
std::vector<CloseRequest> close_requests() {
  const QString platform = QGuiApplication::platformName();
  const auto window_system = [](QWidget* window) {
    ASSERT_TRUE(send_window_system_close(window)) << window_system_close_name().toStdString();
  };
  if (platform == QLatin1String("xcb"))
    return {{"the window manager's WM_DELETE_WINDOW", window_system}};
  if (platform == QLatin1String("wayland"))
    return {{"the compositor's xdg_toplevel close", window_system},
            // Where the compositor leaves the decoration to the program (GNOME), Qt draws the
            // close button and hands its click over like this.
            {"the close button of the window decoration that Qt draws", [](QWidget* window) {
               QWindowSystemInterface::handleCloseEvent(window->windowHandle());
             }}};
  return {};
}

struct CloseFixture : testing::Test {
  QWidget root;
  bool ended = false;
  MainWindowCloseGuard guard{&root, [this] {
                               ended = true;
                               // The real program ends here; the test closes the dialog.
                               if (QWidget* modal = QApplication::activeModalWidget())
                                 modal->close();
                             }};

  void SetUp() override {
    ASSERT_FALSE(close_requests().empty())
        << "no window system close request on the " << QGuiApplication::platformName().toStdString()
        << " platform";
    root.resize(600, 400);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root, 30000));
  }

  // Opens a modal dialog with `open`, which returns once the dialog is closed; once the dialog
  // is up, the main window gets `request` (sent earlier, it would take Qt's normal way). A
  // dialog still open after 10 s is closed by the test. The program has ended when the guard
  // took the request, and the main window is still there for the program's end to close it.
  void expect_end_by_each_request_while(const std::function<void()>& open) {
    for (const CloseRequest& request : close_requests()) {
      SCOPED_TRACE(request.name);
      ended = false;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget()) return;
        poll.stop();
        request.send(&root);
      });
      poll.start(20);
      QTimer give_up;  // dies with this call: it never closes a later dialog
      give_up.setSingleShot(true);
      QObject::connect(&give_up, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      });
      give_up.start(10000);
      open();
      EXPECT_TRUE(ended);
      EXPECT_TRUE(root.isVisible());
    }
  }
};

}  // namespace

TEST_F(CloseFixture, ARequestWhileAMessageBoxIsUpEndsTheProgram) {
  MessageBoxDialogs dialogs;
  expect_end_by_each_request_while(
      [&] { dialogs.show_error(&root, "Error", "Failed to load: test"); });
}

TEST_F(CloseFixture, ARequestWhileTheDatePickerIsUpEndsTheProgram) {
  RecordingDialogs dialogs;
  expect_end_by_each_request_while([&] {
    DateTimePicker picker(&root, dialogs, QStringLiteral("Check Emails Since..."));
    picker.wait();
  });
}

// The BCC picker returns at once and holds every window of the program while it is up.
TEST_F(CloseFixture, ARequestWhileTheBccPickerIsUpEndsTheProgram) {
  QLineEdit field;
  expect_end_by_each_request_while([&] {
    QPointer<BccPicker> picker = BccPicker::open_for(&root, {"a@x.test"}, &field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isNull(); }, 10000));
  });
}

TEST_F(CloseFixture, WithoutADialogTheWindowClosesTheUsualWay) {
  for (const CloseRequest& request : close_requests()) {
    SCOPED_TRACE(request.name);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root, 30000));
    request.send(&root);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !root.isVisible(); }, 30000));
    EXPECT_FALSE(ended);
  }
}

namespace {

// The program's wiring: a close request while a dialog is up ends the program only if the
// close is confirmed, which asks while a reply is being sent.
struct BusyCloseFixture : testing::Test {
  QWidget root;
  MessageBoxDialogs boxes;
  WorkInFlight work;
  CloseConfirmation confirmation{&root, work, boxes};
  bool ended = false;
  MainWindowCloseGuard guard{&root, [this] {
                               if (!confirmation.may_close()) return;
                               ended = true;
                               if (QWidget* modal = QApplication::activeModalWidget())
                                 modal->close();
                             }};
  QString asked;          // the question's text, once it was up
  bool box_kept = false;  // the error box was still up after the answer

  static QMessageBox* modal_box(const QString& text_start) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->text().startsWith(text_start) ? box : nullptr;
  }

  void SetUp() override {
    work.begin(WorkInFlight::Kind::Send, QStringLiteral("Sending the reply \"Re: x\" to a@x.test"));
    root.resize(600, 400);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root, 30000));
  }

  // Once an error box is up, the main window gets `request`; `answer` answers the question that
  // opens over the box. Returns when the error box is gone: the test closes it after the
  // question unless the program ended, and closes whatever is still up after 10 s.
  void close_while_box(const CloseRequest& request,
                       const std::function<void(QMessageBox*)>& answer) {
    asked.clear();
    box_kept = false;
    ended = false;
    QTimer poll;
    bool requested = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!requested) {
        if (modal_box("Failed to load")) {
          requested = true;
          request.send(&root);
        }
        return;
      }
      QMessageBox* question = modal_box("Still running");
      if (!question) return;
      poll.stop();
      asked = question->text();
      answer(question);
      if (QMessageBox* box = modal_box("Failed to load")) {
        box_kept = true;
        box->close();
      }
    });
    poll.start(20);
    QTimer give_up;  // dies with this call: it never closes a later dialog
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, [] {
      for (int i = 0; i < 3; ++i)
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
          dialog->reject();
    });
    give_up.start(10000);
    boxes.show_error(&root, "Error", "Failed to load: test");
  }
};

}  // namespace

// The question opens over the box without blocking it; Enter answers No, so the program goes
// on and the box is still there to answer.
TEST_F(BusyCloseFixture, ARequestWhileABoxIsUpAsksAndEnterKeepsTheProgram) {
  for (const CloseRequest& request : close_requests()) {
    SCOPED_TRACE(request.name);
    close_while_box(request,
                    [](QMessageBox* question) { QTest::keyClick(question, Qt::Key_Return); });
    EXPECT_TRUE(asked.contains("• Sending the reply \"Re: x\" to a@x.test")) << asked.toStdString();
    EXPECT_TRUE(box_kept);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(root.isVisible());
  }
}

TEST_F(BusyCloseFixture, YesEndsTheProgram) {
  for (const CloseRequest& request : close_requests()) {
    SCOPED_TRACE(request.name);
    close_while_box(request,
                    [](QMessageBox* question) { question->button(QMessageBox::Yes)->click(); });
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(root.isVisible());
  }
}

// Qt keeps one hook into the window system's events. The guard goes before one that was there,
// hands it every event the guard does not take, and puts it back when the guard goes.
TEST(MainWindowCloseGuardHook, HandsOnToTheHookBeforeItAndPutsItBack) {
  struct Counting : QWindowSystemEventHandler {
    int closes = 0;  // other events of the platform may pass too
    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override {
      if (event->type == QWindowSystemInterfacePrivate::Close) ++closes;
      return QWindowSystemEventHandler::sendEvent(event);
    }
  } earlier;
  QWindowSystemInterfacePrivate::installWindowSystemEventHandler(&earlier);
  {
    QWidget root;
    MainWindowCloseGuard guard{&root, [] {}};
    EXPECT_NE(QWindowSystemInterfacePrivate::eventHandler, &earlier);
    QWindow other;
    // Queued, as the platform plugins send it: the queue goes through the hooks.
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(&other);
    QWindowSystemInterface::flushWindowSystemEvents();
    EXPECT_EQ(earlier.closes, 1);
  }
  EXPECT_EQ(QWindowSystemInterfacePrivate::eventHandler, &earlier);
  QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(&earlier);
}

// The program and the demo run the same main window: a close request while one of its message
// boxes is up asks first while a reply is being sent, and ends the program on Yes only.
TEST(ProgramWindowClose, ARequestWhileABoxIsUpAsksWhileAReplyIsBeingSent) {
  for (const CloseRequest& request : close_requests()) {
    SCOPED_TRACE(request.name);
    QTemporaryDir dir;  // the program's state files go here
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    auto recorded = std::make_shared<RecordingDialogs>();
    int ended = 0;
    ProgramWindow window(AppServices{std::make_shared<MemoryCredentialStore>(), recorded},
                         [&ended] { ++ended; });
    window.root().resize(600, 400);
    window.root().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.root()));
    window.app().work_in_flight().begin(WorkInFlight::Kind::Send, "Sending the reply");
    for (const bool yes : {false, true}) {
      recorded->answers = {yes};
      const std::size_t asked = recorded->of_kind("yes_no").size();
      // Once the box is up, the request; once the request is handled, the box goes.
      QTimer poll;
      bool requested = false;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (!requested) {
          requested = true;
          request.send(&window.root());
        } else if (recorded->of_kind("yes_no").size() > asked) {
          poll.stop();
          modal->close();
        }
      });
      poll.start(20);
      QTimer give_up;
      give_up.setSingleShot(true);
      QObject::connect(&give_up, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      });
      give_up.start(10000);
      MessageBoxDialogs().show_error(&window.root(), "Error", "Failed to load: test");
      ASSERT_EQ(recorded->of_kind("yes_no").size(), asked + 1) << "yes " << yes;
      EXPECT_EQ(recorded->of_kind("yes_no").back().title, "Quit Corvantis?");
      EXPECT_EQ(ended, yes ? 1 : 0);
    }
    QDir::setCurrent(previous);
  }
}
