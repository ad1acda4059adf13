// The viewer's Delete against a host that records the request: what it asks for, and what the
// answer does to the window.
#include "EmailViewerWindow.h"
#include "RecordingDialogs.h"
#include "ThemedButton.h"
#include "ViewerHost.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>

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
  void delete_single_email(const ItemRef& item, const EmailRecord&, const Account&,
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

  void SetUp() override {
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
  ASSERT_TRUE(wait_until([&] { return viewer.isNull(); }, 5000));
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

// The window waits for its own message box before closing, which would otherwise be deleted
// while it waits for an answer.
TEST_F(DeleteFixture, TheCloseWaitsForTheWindowsOwnMessageBox) {
  press_delete();
  host.done(true);
  auto* box = new QDialog(viewer);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
  QPointer<QDialog> open(box);
  EXPECT_FALSE(wait_until([&] { return viewer.isNull(); }, 2000));
  ASSERT_FALSE(open.isNull());
  open->close();
  ASSERT_TRUE(wait_until([&] { return viewer.isNull(); }, 2000));
}
