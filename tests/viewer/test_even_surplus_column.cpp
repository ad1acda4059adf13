// SPDX-License-Identifier: GPL-3.0-or-later
// Two blocks sharing the height beyond their natural sizes equally.
#include "EvenSurplusColumn.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace {

class Block : public QWidget {
 public:
  explicit Block(int natural, int minimum = 20) : natural_(natural), minimum_(minimum) {}
  QSize sizeHint() const override { return {100, natural_}; }
  QSize minimumSizeHint() const override { return {50, minimum_}; }

 private:
  int natural_, minimum_;
};

TEST(EvenSurplusColumn, EachBlockGetsHalfTheExtraHeight) {
  auto* upper = new Block(220);
  auto* lower = new Block(330);
  EvenSurplusColumn column(nullptr, upper, lower);
  const struct {
    int height;
    bool lower_shown;
    int upper_height, lower_height;
  } cases[] = {
      {630, true, 260, 370},  // 80 beyond 550: 40 each (a stretch would give 315 / 315)
      {551, true, 220, 331}, {550, true, 220, 330},
      {275, true, 110, 165},  // short of room: each gives up in proportion
      {630, false, 630, 0},   // hidden, the lower block takes nothing
  };
  for (const auto& c : cases) {
    lower->setVisible(c.lower_shown);
    column.resize(400, c.height);
    column.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(upper->height(), c.upper_height) << c.height;
    if (c.lower_shown) {
      EXPECT_EQ(lower->height(), c.lower_height) << c.height;
      EXPECT_EQ(lower->y(), c.upper_height);
    }
    EXPECT_EQ(upper->width(), 400);
  }
  lower->show();
  EXPECT_EQ(column.sizeHint().height(), 550);
  lower->hide();
  EXPECT_EQ(column.sizeHint().height(), 220);
}

}  // namespace
