// Closing the main window through the window manager while a modal dialog is up, on X11.
#include "BccPicker.h"
#include "DateTimePicker.h"
#include "Dialogs.h"
#include "MainWindowCloseGuard.h"
#include "RecordingDialogs.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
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

  // Opens a modal dialog with `open`, which returns once the dialog is closed; meanwhile the
  // main window gets a close request. A dialog still open after 5 s is closed by the test.
  void close_while(const std::function<void()>& open) {
    QTimer::singleShot(300, [this] { send_close_request(&root); });
    QTimer::singleShot(5000, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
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
