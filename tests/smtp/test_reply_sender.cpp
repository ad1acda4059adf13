// SPDX-License-Identifier: GPL-3.0-or-later
// What the user is told about a reply that some recipients refused.
#include "ReplySender.h"

#include <gtest/gtest.h>

namespace {

// Builds send results with a chosen number of accepted and refused recipients and checks the text
// ReplySender makes of them, with refusal_lines() spelling out the expected refusals in the same
// order and wording that outcome_of() gives them.
SendOutcome outcome_of(int accepted, int refused) {
  SendOutcome o;
  for (int i = 1; i <= accepted; ++i)
    o.recipients.append({"ok" + QByteArray::number(i) + "@x.test", true, {}});
  for (int i = 1; i <= refused; ++i)
    o.recipients.append({"no" + QByteArray::number(i) + "@x.test", false,
                         "550 5.1.1 unknown " + QString::number(i)});
  return o;
}

QString refusal_lines(int from, int to) {
  QStringList lines;
  for (int i = from; i <= to; ++i)
    lines << QStringLiteral("no%1@x.test: 550 5.1.1 unknown %1").arg(i);
  return lines.join('\n');
}

}  // namespace

TEST(ReplySender, APartlySentReplyNamesTheRefusedRecipients) {
  // Ten refusals just fit the limit of 10 passed below; of twelve, ten are listed and the other 12
  // - 10 = 2 are only counted.
  const struct {
    int accepted, refused;
    QString text;
  } cases[] = {
      {2, 1,
       "The reply was sent to 2 of 3 recipient(s).\n\nRefused by the server:\n" +
           refusal_lines(1, 1)},
      {1, 10,
       "The reply was sent to 1 of 11 recipient(s).\n\nRefused by the server:\n" +
           refusal_lines(1, 10)},
      {1, 12,
       "The reply was sent to 1 of 13 recipient(s).\n\nRefused by the server:\n" +
           refusal_lines(1, 10) + "\n...and 2 more"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplySender::partly_sent_text(outcome_of(c.accepted, c.refused), 10), c.text)
        << c.refused;
}
