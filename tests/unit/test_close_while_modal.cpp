// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the main window through the window manager while a modal dialog is up, on X11.
#include "BccPicker.h"
#include "CloseConfirmation.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "MainWindowCloseGuard.h"
#include "RecordingDialogs.h"
#include "WorkInFlight.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {

// What a window manager sends when the user clicks a window's close button.
void send_close_request(QWidget* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr) << "needs the xcb platform";
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = xcb_window_t(window->windowHandle()->winId());
  event.type = MainWindowCloseGuard::atom("WM_PROTOCOLS");
  event.data.data32[0] = MainWindowCloseGuard::atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(x11->connection(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x11->connection());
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
    root.resize(600, 400);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  }

  // Opens a modal dialog with `open`, which returns once the dialog is closed; once the dialog
  // is up, the main window gets a close request (sent earlier, it would take Qt's normal way).
  // A dialog still open after 10 s is closed by the test.
  void close_while(const std::function<void()>& open) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!QApplication::activeModalWidget()) return;
      poll.stop();
      send_close_request(&root);
    });
    poll.start(20);
    QTimer give_up;  // dies with this call: it never closes a later test's dialog
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    give_up.start(10000);
    open();
  }
};

}  // namespace

TEST_F(CloseFixture, ARequestWhileAMessageBoxIsUpEndsTheProgram) {
  MessageBoxDialogs dialogs;
  close_while([&] { dialogs.show_error(&root, "Error", "Failed to load: test"); });
  EXPECT_TRUE(ended);
}

TEST_F(CloseFixture, ARequestWhileTheDatePickerIsUpEndsTheProgram) {
  RecordingDialogs dialogs;
  close_while([&] {
    DateTimePicker picker(&root, dialogs, QStringLiteral("Check Emails Since..."));
    picker.wait();
  });
  EXPECT_TRUE(ended);
}

// The BCC picker returns at once and holds every window of the program while it is up.
TEST_F(CloseFixture, ARequestWhileTheBccPickerIsUpEndsTheProgram) {
  QLineEdit field;
  close_while([&] {
    QPointer<BccPicker> picker = BccPicker::open_for(&root, {"a@x.test"}, &field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isNull(); }, 10000));
  });
  EXPECT_TRUE(ended);
}

TEST_F(CloseFixture, WithoutADialogTheWindowClosesTheUsualWay) {
  send_close_request(&root);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !root.isVisible(); }, 3000));
  EXPECT_FALSE(ended);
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  }

  // Once an error box is up, the main window gets a close request; `answer` answers the
  // question that opens over the box. Returns when the error box is gone: the test closes it
  // after the question unless the program ended, and closes whatever is still up after 10 s.
  void close_while_box(const std::function<void(QMessageBox*)>& answer) {
    QTimer poll;
    bool requested = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!requested) {
        if (modal_box("Failed to load")) {
          requested = true;
          send_close_request(&root);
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
    QTimer::singleShot(10000, [] {
      for (int i = 0; i < 3; ++i)
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
          dialog->reject();
    });
    boxes.show_error(&root, "Error", "Failed to load: test");
  }
};

}  // namespace

// The question opens over the box without blocking it; Enter answers No, so the program goes
// on and the box is still there to answer.
TEST_F(BusyCloseFixture, ARequestWhileABoxIsUpAsksAndEnterKeepsTheProgram) {
  close_while_box([](QMessageBox* question) { QTest::keyClick(question, Qt::Key_Return); });
  EXPECT_TRUE(asked.contains("• Sending the reply \"Re: x\" to a@x.test")) << asked.toStdString();
  EXPECT_TRUE(box_kept);
  EXPECT_FALSE(ended);
  EXPECT_TRUE(root.isVisible());
}

TEST_F(BusyCloseFixture, YesEndsTheProgram) {
  close_while_box([](QMessageBox* question) { question->button(QMessageBox::Yes)->click(); });
  EXPECT_FALSE(asked.isEmpty());
  EXPECT_TRUE(ended);
}
