// SPDX-License-Identifier: GPL-3.0-or-later
// The real message boxes: what Enter answers in a yes/no question.
#include "Dialogs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

// Presses Enter in the first message box that opens; gives what the question answered.
bool enter_in(const std::function<bool()>& ask) {
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll.stop();
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  poll.start(10);
  return ask();
}

}  // namespace

TEST(MessageBoxDialogs, EnterAnswersTheDefaultButton) {
  MessageBoxDialogs dialogs;
  QWidget owner;
  const struct {
    Dialogs::Default default_button;
    bool warning;
    bool answer;
  } cases[] = {
      {Dialogs::Default::Yes, false, true},
      {Dialogs::Default::No, true, false},  // a permanent deletion
      {Dialogs::Default::No, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(enter_in([&] {
                return dialogs.ask_yes_no(&owner, "Title", "Text?", c.warning, c.default_button);
              }),
              c.answer);
  }
}
