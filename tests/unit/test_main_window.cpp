// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsPanel.h"
#include "CorvantisApp.h"
#include "MainToolbar.h"
#include "MessagePanel.h"
#include "OptionsBar.h"
#include "SearchBox.h"
#include "SteppingSpinBox.h"
#include "Theme.h"
#include "ThemedButton.h"
#include "Wait.h"
#include "WindowGeometry.h"
#include "WindowPlacement.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// Builds the main window in a fresh working directory, the way the program starts.
struct MainWindowFixture : testing::Test {
  QTemporaryDir cwd;
  // Read when the fixture is constructed, before SetUp() changes the directory.
  QString old_cwd = QDir::currentPath();
  std::unique_ptr<QWidget> root;
  std::unique_ptr<CorvantisApp> app;

  // Not called by SetUp(), so that a test can do without this window: the icon test puts files in
  // place first and builds windows of its own.
  void start() {
    root = std::make_unique<QWidget>();
    app = std::make_unique<CorvantisApp>(root.get());
    root->show();
  }
  void SetUp() override {
    ASSERT_TRUE(cwd.isValid());
    QDir::setCurrent(cwd.path());
  }
  // The app goes before the window it was given. The working directory is left before `cwd` is
  // destroyed, since that removes the directory.
  void TearDown() override {
    app.reset();
    root.reset();
    QDir::setCurrent(old_cwd);
  }
  // Clicks near the left edge, where a check box or radio button has its indicator; the middle of
  // one stretched beyond its label could miss the part that reacts.
  void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2)); }
};

}  // namespace

TEST_F(MainWindowFixture, StartsWithTheInitialState) {
  start();
  EXPECT_EQ(root->windowTitle(), QStringLiteral("Corvantis"));
  EXPECT_EQ(root->minimumSize(), QSize(1100, 550));
  // The size is the window's own area; the position is that of its frame, which the compositor
  // chooses on Wayland.
  const QRect geometry =
      WindowGeometry::with_minimum(WindowGeometry::for_screen(root->screen()->size()));
  EXPECT_EQ(root->size(), geometry.size());
  if (can_place_windows()) {
    EXPECT_EQ(root->pos(), geometry.topLeft());
  }
  // The accounts load reports on the status line; here there is no accounts file.
  EXPECT_EQ(app->message_panel()->status_label()->text(),
            QStringLiteral("No saved accounts. Click ➕ Add Account to start."));
  EXPECT_EQ(app->message_panel()->progress_bar()->value(), 0);
  EXPECT_EQ(app->fetch_mode(), QStringLiteral("last_n"));
  EXPECT_EQ(app->num_emails(), 10);
  EXPECT_EQ(app->num_spin()->minimum(), 1);
  // The range does not limit what can be typed: 150 is still read as 150 in the test of typed
  // counts below.
  EXPECT_EQ(app->num_spin()->maximum(), 100);
  EXPECT_TRUE(app->num_spin()->isEnabled());
  EXPECT_FALSE(app->unread_only());
  EXPECT_FALSE(app->check_spam());
  EXPECT_EQ(app->options_bar()->since_label(), QStringLiteral("Not set"));
  EXPECT_FALSE(app->since_datetime.has_value());
  // The placeholder is real text in the box, not Qt's own placeholder, so text() returns it.
  EXPECT_EQ(app->acc_search()->text(), QStringLiteral("🔍 Search accounts..."));
  EXPECT_EQ(app->email_search()->text(), QStringLiteral("🔍 Filter emails by subject or sender..."));
}

TEST_F(MainWindowFixture, ToolbarButtonsStandInOrderWithTheCheckAndTestAtTheRight) {
  start();
  root->resize(1600, 800);
  // Lets the layout settle at the new width before positions are read.
  QApplication::processEvents();
  const QStringList order = {"➕ Add Account",  "🗑 Delete",  "💾 Save",       "🔄 Reload",
                             "📥 Import CSV",   "📤 Export CSV", "☑ Select All", "☐ Deselect",
                             "📬 Check Emails", "🔌 Test"};
  // Starts below zero, so a first button at x = 0 would pass too.
  int last_x = -1;
  for (const QString& label : order) {
    ThemedButton* b = app->toolbar()->button(label);
    ASSERT_NE(b, nullptr) << label.toStdString();
    // Positions are mapped to the window, which makes them comparable whatever parent widget a
    // button has.
    const int x = b->mapTo(root.get(), QPoint(0, 0)).x();
    EXPECT_GT(x, last_x) << label.toStdString();
    last_x = x;
  }
  ThemedButton* test = app->toolbar()->button("🔌 Test");
  // The point at x = width() is the button's right edge, so it has to stand at 1587, 13 pixels
  // short of the window's 1600.
  EXPECT_EQ(test->mapTo(root.get(), QPoint(test->width(), 0)).x(), 1600 - 10 - 3);
  EXPECT_EQ(app->toolbar()->button("📬 Check Emails")->bg_color(), QStringLiteral("#3b9ae1"));
  EXPECT_EQ(app->toolbar()->button("➕ Add Account")->width(), 130);
}

TEST_F(MainWindowFixture, ModeRadiosEnableTheCountOnlyInLastNMode) {
  start();
  auto* bar = app->options_bar();
  click(bar->since_radio());
  EXPECT_EQ(app->fetch_mode(), QStringLiteral("since_date"));
  EXPECT_FALSE(app->num_spin()->isEnabled());
  EXPECT_EQ(app->pick_date_btn()->state(), ThemedButton::State::Normal);
  click(bar->since_radio());  // a click on the chosen mode changes nothing
  EXPECT_FALSE(app->num_spin()->isEnabled());
  click(bar->last_n_radio());
  EXPECT_EQ(app->fetch_mode(), QStringLiteral("last_n"));
  EXPECT_TRUE(app->num_spin()->isEnabled());
  // Going to the date mode and back picks no date, so the label is unchanged.
  EXPECT_EQ(app->options_bar()->since_label(), QStringLiteral("Not set"));
}

// The user types the count: what stands in the field is read when a check starts, a fraction
// counting as its whole part, and no number as none.
TEST_F(MainWindowFixture, TheCountTakesWhatTheUserTypes) {
  start();
  const struct {
    QString typed;
    std::optional<int> read;
  } cases[] = {
      {"150", 150}, {"12.5", 12},       {" 7 ", 7},
      {"100", 100}, {"", std::nullopt}, {"ten", std::nullopt},
  };
  // The line edit inside the spin box shows the raw text, which the spin box's own value need not
  // match.
  auto* field = app->num_spin()->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  for (const auto& c : cases) {
    // Empties the field first, or the keys would add to the previous case's text. For the case ""
    // the field simply stays empty.
    field->selectAll();
    QTest::keyClick(app->num_spin(), Qt::Key_Delete);
    QTest::keyClicks(app->num_spin(), c.typed);
    // The text has to stay as typed, even where it is out of range ("150") or no number at all
    // ("ten"); only the reading interprets it, so "12.5" stays in the field and gives 12.
    EXPECT_EQ(field->text(), c.typed);
    EXPECT_EQ(app->num_emails(), c.read) << c.typed.toStdString();
  }
}

// In "Check since:" mode the count box is disabled and looks it: its field is no longer the
// white of a field that takes input.
TEST_F(MainWindowFixture, TheDisabledCountBoxLooksDisabled) {
  start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  auto field_colour = [&] {
    auto* field = app->num_spin()->findChild<QLineEdit*>();
    const QImage image = app->num_spin()->grab().toImage();
    // Samples the background near the right end of the field, at half its height. The field's
    // geometry is relative to the spin box, as is the grabbed image.
    return image.pixelColor(field->geometry().right() - 2, field->geometry().center().y());
  };
  EXPECT_EQ(field_colour(), qcolor(THEME.bg_card));
  click(app->options_bar()->since_radio());
  // Without this check a click that missed the radio button would look like a fault in the
  // colours.
  ASSERT_FALSE(app->num_spin()->isEnabled());
  EXPECT_NE(field_colour(), qcolor(THEME.bg_card));
  click(app->options_bar()->last_n_radio());
  EXPECT_EQ(field_colour(), qcolor(THEME.bg_card));
}

TEST_F(MainWindowFixture, OptionCheckBoxesAreReadBack) {
  start();
  click(app->options_bar()->unread_only_box());
  EXPECT_TRUE(app->unread_only());
  // Checked after the first click alone, to show that the two boxes are not mixed up.
  EXPECT_FALSE(app->check_spam());
  click(app->options_bar()->check_spam_box());
  EXPECT_TRUE(app->check_spam());
}

TEST_F(MainWindowFixture, StatusAndProgressShowEveryChange) {
  start();
  app->status_var = QStringLiteral("⏳ Checking 2 account(s)...");
  EXPECT_EQ(app->message_panel()->status_label()->text(),
            QStringLiteral("⏳ Checking 2 account(s)..."));
  app->progress_var = 42.5;
  // The bar counts in hundredths of a percent: 42.5 becomes 4250, and 100 becomes the full 10000.
  EXPECT_EQ(app->message_panel()->progress_bar()->value(), 4250);
  app->progress_var = 100;
  EXPECT_EQ(app->message_panel()->progress_bar()->value(), 10000);
  app->since_label_var = QStringLiteral("2026-12-01 00:00");
  EXPECT_EQ(app->options_bar()->since_label(), QStringLiteral("2026-12-01 00:00"));
}

// Both search boxes: the placeholder goes on the first focus and never comes back; every
// change filters; the placeholder typed by the user filters as the empty text.
TEST_F(MainWindowFixture, SearchBoxesClearTheirPlaceholderAndFilter) {
  start();
  // Keyboard focus reaches a widget only in the active window, and the hasFocus() waits below
  // depend on it.
  QApplication::setActiveWindow(root.get());
  for (SearchBox* box : {app->acc_search(), app->email_search()}) {
    SCOPED_TRACE(box->placeholder().toStdString());
    QStringList filtered;
    box->set_filter([&](const QString& text) { filtered << text; });

    box->setFocus();
    ASSERT_TRUE(wait_until([&] { return box->hasFocus(); }));
    EXPECT_EQ(box->text(), QString());
    // Removing the placeholder is itself a text change, so the filter is called once, with the
    // empty text.
    EXPECT_EQ(filtered, QStringList{QString()});

    QTest::keyClicks(box, "ab");
    // Skips the call made by the focus; after it comes one call for each key, with the whole text
    // so far.
    EXPECT_EQ(filtered.mid(1), (QStringList{"a", "ab"}));

    box->clear();
    // Focus has to leave the box first, or the next setFocus() would bring no new focus event.
    root->setFocus();  // leaving the box empty
    box->setFocus();
    ASSERT_TRUE(wait_until([&] { return box->hasFocus(); }));
    EXPECT_EQ(box->text(), QString());

    // Drops the calls recorded so far, including the one from clear(), so that only the next
    // change is counted.
    filtered.clear();
    box->setText(box->placeholder());
    EXPECT_EQ(filtered, QStringList{QString()});
    root->setFocus();
    box->setFocus();
    ASSERT_TRUE(wait_until([&] { return box->hasFocus(); }));
    EXPECT_EQ(box->text(), QString()) << "a placeholder in the box is cleared on focus";
    root->setFocus();
  }
}

TEST_F(MainWindowFixture, BuildingTheWindowFiltersNothing) {
  // The hooks are set after building; a box holding its placeholder reports the empty filter.
  start();
  EXPECT_EQ(app->acc_search()->filter_text(), QString());
  EXPECT_EQ(app->email_search()->filter_text(), QString());
}

TEST_F(MainWindowFixture, WindowIconComesFromTheWorkingDirectoryWhenUsable) {
  struct Case {
    const char* what;
    QByteArray content;  // empty: no file
    bool has_icon;
  };
  // The path comes from the build and leads to a real icon, whose bytes serve as the usable case
  // below.
  QFile icon_file(QStringLiteral(CORVANTIS_ICON_FILE));
  ASSERT_TRUE(icon_file.open(QIODevice::ReadOnly));
  const Case cases[] = {
      {"no icon file", {}, false},
      {"a real icon", icon_file.readAll(), true},
      {"not an image", "this is no icon", false},
  };
  for (const auto& c : cases) {
    // Each case starts without the previous one's file; the first finds nothing to remove, which
    // does no harm.
    QFile::remove(QStringLiteral("Corvantis.ico"));
    if (!c.content.isEmpty()) {
      // The relative name lands in the fixture's directory. The file is closed at the end of this
      // block, so its content is on disk before the app below looks for it.
      QFile f(QStringLiteral("Corvantis.ico"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    QWidget window;
    CorvantisApp corvantis(&window);
    // A window without an icon of its own returns the application's icon, so a non-null icon
    // proves little; the attribute tells that one was set on this window.
    EXPECT_EQ(!window.windowIcon().isNull() && window.testAttribute(Qt::WA_SetWindowIcon),
              c.has_icon)
        << c.what;
  }
}

TEST_F(MainWindowFixture, PanelsKeepTheirPlaces) {
  start();
  root->resize(1600, 800);
  QApplication::processEvents();
  // Measured at a height of 800 and compared again at 1000: the 200 pixels gained must not go to
  // the accounts grid.
  const int grid_height = app->accounts_panel()->grid_area()->height();
  root->resize(1600, 1000);
  QApplication::processEvents();
  EXPECT_EQ(app->accounts_panel()->grid_area()->height(), grid_height);
  EXPECT_EQ(grid_height, 220);
  EXPECT_GT(app->message_panel()->list_area()->height(), 300) << "growth goes to the message list";
}
