// SPDX-License-Identifier: GPL-3.0-or-later
// The BCC picker: what it offers, how it merges into the BCC field, and that it holds the input.
#include "BccPicker.h"
#include "ThemedButton.h"
#include "ViewerFixture.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

TEST(BccPicker, MergeRules) {
  const struct {
    QString field;
    QStringList chosen;
    QString typed;
    QString result;
  } cases[] = {
      // An empty field takes the new addresses as they are, duplicates kept.
      {"", {"a@x", "b@x"}, "a@x, ,c@x", "a@x, b@x, a@x, c@x"},
      {"  ", {}, " , ,", ""},
      // A filled field gives every distinct entry once.
      {"a@x, b@x", {"b@x"}, "c@x, a@x", "a@x, b@x, c@x"},
      {"a@x", {}, "", "a@x"},
      {"a@x, a@x", {}, "", "a@x"},
      // An empty entry survives, so the send's check still refuses it.
      {"a@x,", {"b@x"}, "", "a@x, , b@x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BccPicker::merge(c.field, c.chosen, c.typed), c.result) << c.field.toStdString();
}

}  // namespace

TEST_F(ViewerFixture, PickerOffersEveryAccountAndWritesTheField) {
  std::vector<Account> accounts(3, DEFAULTS);
  accounts[0].email = "one@y.test";
  accounts[1].email = "";  // no address: not offered
  accounts[2].email = "a&b@y.test";
  accounts[2].enabled = "no";
  app->grid->load_accounts(accounts);
  EmailRecord r;
  r.from = "x@y.test";
  EmailViewerWindow v(&root, r, accounts[0], *app, {});
  v.show();
  v._show_reply();
  v.composer->bcc_entry->setText("old@y.test");

  QTest::mouseClick(v.findChild<ReplyComposer*>()->findChildren<ThemedButton*>().first(),
                    Qt::LeftButton);  // "📋 Pick"
  auto* picker = v.findChild<BccPicker*>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->windowTitle(), "Select BCC Recipients");
  EXPECT_EQ(picker->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(picker->size(), QSize(450, 400));
  ASSERT_EQ(picker->boxes.size(), 2);
  EXPECT_EQ(picker->boxes[1]->text(), "a&&b@y.test");  // shown with its "&", not as a shortcut
  for (QCheckBox* box : picker->boxes) EXPECT_FALSE(box->isChecked());

  picker->boxes[1]->setChecked(true);
  QTest::keyClicks(picker->others_entry, "old@y.test, new@y.test");
  QPointer<BccPicker> alive(picker);
  picker->apply_selection();
  EXPECT_EQ(v.composer->bcc_entry->text(), "old@y.test, a&b@y.test, new@y.test");
  ASSERT_TRUE(wait_until([&] { return alive.isNull(); }));

  // Cancel changes nothing; a new picker starts unticked.
  v._pick_bcc_accounts();
  picker = v.findChild<BccPicker*>();
  ASSERT_NE(picker, nullptr);
  picker->boxes[0]->setChecked(true);
  alive = picker;
  QTest::mouseClick(picker->findChildren<ThemedButton*>().last(), Qt::LeftButton);  // "❌ Cancel"
  ASSERT_TRUE(wait_until([&] { return alive.isNull(); }));
  EXPECT_EQ(v.composer->bcc_entry->text(), "old@y.test, a&b@y.test, new@y.test");
}
