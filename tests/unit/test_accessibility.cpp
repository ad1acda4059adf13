// What a screen reader hears: every control a user can reach has a name, and values are read
// as their text, through the same accessibility interfaces that AT-SPI uses.
#include "AccountsModel.h"
#include "CorvantisApp.h"
#include "DateTimePicker.h"
#include "EmailListGrid.h"
#include "ExcelGrid.h"
#include "MemoryCredentialStore.h"
#include "RecordingDialogs.h"
#include "SteppingSpinBox.h"

#include <gtest/gtest.h>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleTableCellInterface>
#include <QAccessibleTableInterface>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// The widgets under `top` that take the keyboard focus and are shown, with their names as a
// screen reader gets them; those without a name are listed as "(no name): ClassName".
QStringList unnamed_controls(QWidget* top) {
  QStringList unnamed;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(top)) continue;
    // A spin box's line edit is part of the spin box, which carries the name.
    if (qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
      unnamed << QStringLiteral("(no name): %1 %2")
                     .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
  }
  return unnamed;
}

// The accessible cell of a table view at (row, column).
QAccessibleInterface* cell(QWidget* view, int row, int column) {
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
  if (!table || !table->tableInterface()) return nullptr;
  return table->tableInterface()->cellAt(row, column);
}

struct AccessibilityFixture : testing::Test {
  QTemporaryDir cwd;
  QString old_cwd = QDir::currentPath();
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  std::unique_ptr<QWidget> root;
  std::unique_ptr<CorvantisApp> app;

  void SetUp() override {
    ASSERT_TRUE(cwd.isValid());
    QDir::setCurrent(cwd.path());
    root = std::make_unique<QWidget>();
    app = std::make_unique<CorvantisApp>(
        root.get(), AppServices{std::make_shared<MemoryCredentialStore>(), dialogs});
    root->show();
  }
  void TearDown() override {
    app.reset();
    root.reset();
    QDir::setCurrent(old_cwd);
  }
};

}  // namespace

TEST_F(AccessibilityFixture, EveryControlOfTheMainWindowHasAName) {
  EXPECT_EQ(unnamed_controls(root.get()), QStringList{});
}

TEST_F(AccessibilityFixture, TheDatePickersSpinBoxesAreNamed) {
  RecordingDialogs picker_dialogs;
  DateTimePicker picker(root.get(), picker_dialogs);
  EXPECT_EQ(unnamed_controls(&picker), QStringList{});
  QStringList names;
  for (QWidget* box :
       std::initializer_list<QWidget*>{picker.year_var(), picker.month_var(), picker.day_var(),
                                       picker.hour_var(), picker.minute_var()})
    names << QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
  EXPECT_EQ(names, QStringList({"Year", "Month", "Day", "Hour", "Minute"}));
  picker._on_cancel();
}

// A tick box says which account it selects; a password is read as its mask, never as itself.
TEST_F(AccessibilityFixture, AccountCellsAreReadAsTheirText) {
  Account a = DEFAULTS;
  a.email = "ann@example.test";
  a.password = "secret";
  app->grid->load_accounts({a});
  QAccessibleInterface* tick = cell(app->grid, 0, AccountsModel::SELECT);
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->text(QAccessible::Name), "Select ann@example.test");
  EXPECT_EQ(cell(app->grid, 0, AccountsModel::EMAIL)->text(QAccessible::Name), "ann@example.test");
  EXPECT_EQ(cell(app->grid, 0, AccountsModel::PASSWORD)->text(QAccessible::Name),
            QString(6, QChar(0x2022)));
}

// The status marks are pictures; each cell of the status column says what they mean.
TEST_F(AccessibilityFixture, StatusMarksAreDescribed) {
  const auto row = [](bool unread, const QString& id) {
    EmailRecord r;
    r.subject = "s";
    r.from = "f";
    r.message_id = id;
    r.is_unread = unread;
    r.folder = "INBOX";
    return r;
  };
  app->mark_as_replied("<r1@x>", std::nullopt);
  app->mark_as_replied("<r2@x>", std::nullopt);
  app->_add_email_batch(
      {row(true, "<u@x>"), row(false, "<r1@x>"), row(true, "<r2@x>"), row(false, "<read@x>")});
  QStringList descriptions;
  for (int r = 0; r < 4; ++r)
    descriptions << cell(app->email_grid, r, 0)->text(QAccessible::Description);
  EXPECT_EQ(descriptions, QStringList({"unread", "replied", "unread, replied", "read"}));
}
