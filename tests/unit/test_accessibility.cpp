// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader hears: every control a user can reach has a name, and values are read
// as their text, through the same accessibility interfaces that AT-SPI uses.
#include "AccountsModel.h"
#include "BccPicker.h"
#include "CorvantisApp.h"
#include "DateTimePicker.h"
#include "EmailListGrid.h"
#include "EmailViewerWindow.h"
#include "ExcelGrid.h"
#include "MemoryCredentialStore.h"
#include "RecordingDialogs.h"
#include "ReplyComposer.h"
#include "SteppingSpinBox.h"

#include <gtest/gtest.h>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleTableCellInterface>
#include <QAccessibleTableInterface>
#include <QDir>
#include <QPointer>
#include <QSet>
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

// The controls in the accessibility tree under `a` that a screen reader shows without a name,
// buttons included whether or not they take the keyboard focus. A table's cells are checked
// on their own.
void unnamed_in_tree(QAccessibleInterface* a, QStringList& out) {
  static const QSet<QAccessible::Role> CONTROLS = {
      QAccessible::PushButton, QAccessible::CheckBox,     QAccessible::RadioButton,
      QAccessible::SpinBox,    QAccessible::EditableText, QAccessible::Table,
      QAccessible::ComboBox,   QAccessible::ProgressBar,  QAccessible::List};
  if (!a || a->state().invisible) return;
  if (CONTROLS.contains(a->role()) && a->text(QAccessible::Name).trimmed().isEmpty())
    out << QStringLiteral("(no name): role %1, %2")
               .arg(int(a->role()))
               .arg(a->object() ? QString::fromLatin1(a->object()->metaObject()->className())
                                : QString());
  if (a->role() == QAccessible::Table) return;
  for (int i = 0; i < a->childCount(); ++i) unnamed_in_tree(a->child(i), out);
}

// Both sweeps over a window: the widgets that take the focus, and the accessibility tree.
QStringList unnamed(QWidget* window) {
  QStringList out = unnamed_controls(window);
  unnamed_in_tree(QAccessible::queryAccessibleInterface(window), out);
  return out;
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

TEST_F(AccessibilityFixture, EveryControlOfEveryWindowHasAName) {
  EXPECT_EQ(unnamed(root.get()), QStringList{}) << "the main window";

  EmailRecord record;
  record.from = "Ann <ann@x.test>";
  record.subject = "Lunch";
  record.message_id = "<m@x.test>";
  Account account = DEFAULTS;
  account.email = "me@y.test";
  EmailViewerWindow viewer(root.get(), record, account, *app, {});
  viewer.show();
  viewer.composer->_show_reply();
  EXPECT_EQ(unnamed(&viewer), QStringList{}) << "a viewer with its composer";

  QPointer<BccPicker> picker =
      BccPicker::open_for(&viewer, {"a@x.test", "b@x.test"}, viewer.composer->bcc_entry);
  EXPECT_EQ(unnamed(picker), QStringList{}) << "the BCC picker";
  picker->reject();
}

TEST_F(AccessibilityFixture, TheDatePickersSpinBoxesAreNamed) {
  RecordingDialogs picker_dialogs;
  DateTimePicker picker(root.get(), picker_dialogs);
  EXPECT_EQ(unnamed(&picker), QStringList{});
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
  EXPECT_TRUE(tick->state().checkable);
  EXPECT_FALSE(tick->state().checked);
  app->grid->model()->setData(app->grid->model()->index(0, AccountsModel::SELECT), Qt::Checked,
                              Qt::CheckStateRole);
  EXPECT_TRUE(cell(app->grid, 0, AccountsModel::SELECT)->state().checked);
  EXPECT_EQ(cell(app->grid, 0, AccountsModel::EMAIL)->text(QAccessible::Name), "ann@example.test");
  EXPECT_EQ(cell(app->grid, 0, AccountsModel::PASSWORD)->text(QAccessible::Name),
            QString(6, QChar(0x2022)));
  // A row without an address yet (the accessible table keeps its cells of the old rows, so
  // the text a new cell reads is asked of the model).
  app->add_account_row();
  EXPECT_EQ(app->grid->model()
                ->data(app->grid->model()->index(0, AccountsModel::SELECT), Qt::AccessibleTextRole)
                .toString(),
            "Select row 1");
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
