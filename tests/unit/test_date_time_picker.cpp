// SPDX-License-Identifier: GPL-3.0-or-later
// The date and time picker, alone and behind the "📅 Pick" button.
#include "CorvantisApp.h"
#include "DateTimePicker.h"
#include "MemoryCredentialStore.h"
#include "OptionsBar.h"
#include "RecordingDialogs.h"
#include "SteppingSpinBox.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <ctime>

namespace {

// Clears the inner line edit first so that the text replaces the old value instead of being added
// to it. The keys then go to the box itself, as a user's would. Empty text sends no keys, so the
// box is left blank.
void type_into(SteppingSpinBox* box, const QString& text) {
  box->findChild<QLineEdit*>()->clear();
  QTest::keyClicks(box, text);
}

// Held as text, not numbers, so that a case can type "2024.9", "ab" or nothing at all.
struct Values {
  QString year, month, day, hour, minute;
};

// Fills the boxes one by one without pressing OK. A date that does not exist, such as 2026-04-31,
// can therefore be entered, and it is up to `_on_ok()` to refuse it.
void enter(DateTimePicker& picker, const Values& v) {
  type_into(picker.year_var(), v.year);
  type_into(picker.month_var(), v.month);
  type_into(picker.day_var(), v.day);
  type_into(picker.hour_var(), v.hour);
  type_into(picker.minute_var(), v.minute);
}

}  // namespace

TEST(DateTimePicker, StartsAtTodayMidnightModalAndFixedInSize) {
  QWidget owner;
  RecordingDialogs dialogs;
  DateTimePicker picker(&owner, dialogs);
  EXPECT_EQ(picker.windowTitle(), "Select Date & Time");
  EXPECT_TRUE(picker.isVisible());
  EXPECT_TRUE(picker.isModal());
  EXPECT_EQ(picker.size(), QSize(280, 170));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(picker.minimumSize(), picker.maximumSize());
  const QDate today = QDate::currentDate();
  EXPECT_EQ(picker.year_var()->text(), QString::number(today.year()));
  // Width 2, base 10, filled with '0': July gives "07", December stays "12".
  EXPECT_EQ(picker.month_var()->text(), QStringLiteral("%1").arg(today.month(), 2, 10, QChar('0')));
  EXPECT_EQ(picker.day_var()->text(), QStringLiteral("%1").arg(today.day(), 2, 10, QChar('0')));
  EXPECT_EQ(picker.hour_var()->text(), "00");
  EXPECT_EQ(picker.minute_var()->text(), "00");
  // `result` is an optional: it stays empty until OK accepts a choice.
  EXPECT_FALSE(picker.result);
}

TEST(DateTimePicker, ArrowsStepWithinTheRangeAndShowTwoDigits) {
  QWidget owner;
  RecordingDialogs dialogs;
  DateTimePicker picker(&owner, dialogs);
  picker.hour_var()->stepBy(1);
  EXPECT_EQ(picker.hour_var()->text(), "01");
  // 1 - 5 would be -4: stepping stops at the lower end and does not wrap round to 23.
  picker.hour_var()->stepBy(-5);
  EXPECT_EQ(picker.hour_var()->text(), "00");
  type_into(picker.minute_var(), "58");
  // 58 + 3 would be 61, so the step ends at 59 and does not carry into the hour.
  picker.minute_var()->stepBy(3);
  EXPECT_EQ(picker.minute_var()->text(), "59");
  type_into(picker.year_var(), "2019");  // typed outside the stepping range: kept as typed
  EXPECT_EQ(picker.year_var()->text(), "2019");
  picker.year_var()->stepBy(1);
  EXPECT_EQ(picker.year_var()->text(), "2020");
}

TEST(DateTimePicker, OkAcceptsOnlyDateTimesThatExist) {
  // An empty `result` means that OK refused the input.
  struct Case {
    Values values;
    std::optional<LocalDateTime> result;
    QString error;  // the "Invalid Date" text; empty when none is shown
  };
  // Fractions are cut, not rounded: "2024.9" gives 2024 and "7.5" gives July. 2020 is a leap year
  // and 2030 is not, hence the two outcomes for 29 February. The row with month 13, day 40, hour
  // 24 and minute 60 expects the month's message alone, so the first wrong field from the left is
  // the one reported.
  const Case cases[] = {
      {{"2020", "02", "29", "10", "30"}, LocalDateTime{{2020, 2, 29}, {10, 30}}, {}},
      {{"2019", "12", "31", "23", "59"}, LocalDateTime{{2019, 12, 31}, {23, 59}}, {}},
      {{"2024.9", "7.5", "1", "0", "0"}, LocalDateTime{{2024, 7, 1}, {0, 0}}, {}},
      {{"2030", "02", "29", "00", "00"}, {}, "The day must lie between 1 and 28 in February 2030."},
      {{"2026", "04", "31", "00", "00"}, {}, "The day must lie between 1 and 30 in April 2026."},
      {{"2026", "13", "40", "24", "60"}, {}, "The month must lie between 1 and 12."},
      {{"0", "01", "01", "00", "00"}, {}, "The year must lie between 1 and 9999."},
      {{"2026", "01", "01", "24", "00"}, {}, "The hour must lie between 0 and 23."},
      {{"2026", "01", "01", "23", "60"}, {}, "The minute must lie between 0 and 59."},
      {{"2026", "01", "", "23", "00"}, {}, {}},   // no number: nothing happens
      {{"2026", "01", "1", "ab", "00"}, {}, {}},  // letters: nothing happens
  };
  // Each case gets its own picker and dialogs, because an accepted picker is closed and keeps its
  // result, and `shown` collects what was reported.
  for (const Case& c : cases) {
    QWidget owner;
    RecordingDialogs dialogs;
    DateTimePicker picker(&owner, dialogs);
    enter(picker, c.values);
    picker._on_ok();
    const std::string what = (c.values.year + "-" + c.values.month + "-" + c.values.day + " " +
                              c.values.hour + ":" + c.values.minute)
                                 .toStdString();
    EXPECT_EQ(picker.result, c.result) << what;
    // The picker closes exactly when it has a result. After a refusal it stays open for a
    // correction.
    EXPECT_EQ(picker.isVisible(), !c.result) << what;
    if (c.error.isEmpty()) {
      EXPECT_TRUE(dialogs.shown.empty()) << what;
    } else {
      // Must be an ASSERT: the lines below read `shown[0]`, which does not exist if no dialog came
      // up.
      ASSERT_EQ(dialogs.shown.size(), 1u) << what;
      EXPECT_EQ(dialogs.shown[0].kind, "error");
      EXPECT_EQ(dialogs.shown[0].title, "Invalid Date");
      EXPECT_EQ(dialogs.shown[0].text, c.error) << what;
      EXPECT_EQ(picker.day_var()->text(), c.values.day);  // the user's values stay
    }
    if (c.result) {
      EXPECT_EQ(picker.result->time.second(), 0);
    }
  }
}

TEST(DateTimePicker, ReturnAndEscapeDoNothingCancelGivesNoResult) {
  QWidget owner;
  RecordingDialogs dialogs;
  DateTimePicker picker(&owner, dialogs);
  // A stock QDialog presses its default button on Return and rejects on Escape, so both keys are
  // tried on the window. Return is tried in a box as well, since a key the box ignores travels up
  // to the dialog.
  QTest::keyClick(&picker, Qt::Key_Return);
  QTest::keyClick(&picker, Qt::Key_Escape);
  QTest::keyClick(picker.day_var(), Qt::Key_Return);
  EXPECT_TRUE(picker.isVisible());
  picker._on_cancel();
  EXPECT_FALSE(picker.isVisible());
  EXPECT_FALSE(picker.result);
}

namespace {

// The order of the members matters: `app` is built from `root` and `dialogs`, so they come before
// it, and it is destroyed before them.
struct PickFixture : testing::Test {
  TempWorkDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  QWidget root;
  CorvantisApp app{&root, AppServices{std::make_shared<MemoryCredentialStore>(), dialogs}};

  // Presses "📅 Pick" and lets `act` handle the picker once it is open.
  void pick(std::function<void(DateTimePicker&)> act) {
    // Armed before the click, because the click returns only once the picker has closed; the
    // callback runs in the picker's own event loop. This is also why capturing `act` by reference
    // is sound: `pick` is still on the stack when the callback runs.
    QTimer::singleShot(0, [&] {
      auto* picker = root.findChild<DateTimePicker*>();
      ASSERT_NE(picker, nullptr);
      act(*picker);
    });
    QTest::mouseClick(app.pick_date_btn(), Qt::LeftButton);
  }
};

}  // namespace

TEST_F(PickFixture, AConfirmedChoiceSetsTheDateAndLabelCancelKeepsIt) {
  pick([](DateTimePicker& picker) {
    EXPECT_EQ(picker.windowTitle(), "Check Emails Since...");
    // No active modal widget at all is accepted too; what fails is some other window being the
    // modal one.
    EXPECT_TRUE(QApplication::activeModalWidget() == &picker ||
                QApplication::activeModalWidget() == nullptr);
    enter(picker, {"2020", "02", "29", "10", "30"});
    picker._on_ok();
  });
  ASSERT_TRUE(app.since_datetime);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(*app.since_datetime, (LocalDateTime{{2020, 2, 29}, {10, 30}}));
  EXPECT_EQ(app.since_label_var.value(), "2020-02-29 10:30");
  EXPECT_EQ(app.options_bar()->since_label(), "2020-02-29 10:30");
  EXPECT_EQ(app.fetch_mode(), "last_n");  // picking does not change the mode

  pick([](DateTimePicker& picker) {
    // Every new picker starts from today at 00:00, not from the earlier choice.
    EXPECT_EQ(picker.year_var()->text(), QString::number(QDate::currentDate().year()));
    EXPECT_EQ(picker.hour_var()->text(), "00");
    picker._on_cancel();
  });
  EXPECT_EQ(*app.since_datetime, (LocalDateTime{{2020, 2, 29}, {10, 30}}));
  EXPECT_EQ(app.since_label_var.value(), "2020-02-29 10:30");

  pick([](DateTimePicker& picker) { picker.close(); });  // the window's close control
  EXPECT_EQ(app.since_label_var.value(), "2020-02-29 10:30");
  // No picker stays behind as a child of `root` after any of the three ways to close it. A
  // leftover could be what `findChild` in `pick` returns next time.
  EXPECT_TRUE(root.findChildren<DateTimePicker*>().isEmpty());
}

namespace {

// Sets the local time zone for the life of the object.
class LocalZone {
 public:
  // `tzset()` is needed because the C library may go on using the zone it has already read until
  // told to look at TZ again.
  explicit LocalZone(const char* zone) : old_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~LocalZone() {
    // A null array means TZ was not set at all, which differs from being set to an empty text, so
    // the two are restored in different ways.
    if (old_.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", old_);
    tzset();
  }
  // A copy would put the old zone back a second time, at the end of its own life.
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  QByteArray old_;
};

}  // namespace

TEST_F(PickFixture, ATimeTheLocalClockSkipsIsShownAsPicked) {
  // 02:30 does not exist on 31 March 2024 in Berlin: the clocks go from 02:00 to 03:00.
  const LocalZone berlin("Europe/Berlin");
  pick([](DateTimePicker& picker) {
    enter(picker, {"2024", "03", "31", "02", "30"});
    picker._on_ok();
  });
  // Date and time are kept as picked. A detour through a real moment in local time would have to
  // move 02:30, since that moment does not exist in this zone.
  EXPECT_EQ(app.since_label_var.value(), "2024-03-31 02:30");
  ASSERT_TRUE(app.since_datetime);
  EXPECT_EQ(app.since_datetime->date, QDate(2024, 3, 31));
  EXPECT_EQ(app.since_datetime->time, QTime(2, 30));
}
