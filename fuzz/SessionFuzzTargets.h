// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The sessions' fuzz targets, each a whole piece of the program's network work played against
// a server whose answer is the input (see ServerPlayback): the fuzz programs and the unit test
// that replays their inputs run them alike. A crash, a hang or a broken promise (a time-out
// although every byte was there, a password in an error text, a tally that does not add up)
// aborts the process; every failure the program reports is fine.
class SessionFuzzTargets {
 public:
  // The first input byte chooses the options, the rest is the IMAP server's answer: a check's
  // reading of one account (last N or since a day, unread only, spam folder, fetch window).
  static void mailbox_read(QByteArrayView input);
  // The first byte chooses a batch or a single deletion; the rest is the IMAP server's answer.
  static void deletion(QByteArrayView input);
  // The whole input is the IMAP server's answer to the connection test's IMAP login.
  static void connection_test(QByteArrayView input);
  // The first byte chooses the reply's text and blind copies, the rest is the SMTP server's
  // answer to sending it.
  static void reply_send(QByteArrayView input);
  // The first byte chooses the watch's options and when it is asked to stop or to connect
  // again; the rest is the IMAP server's answers, one connection's after another, each set
  // ending at a line "---". The watched folder runs until it ends by itself: after a refused
  // login, a stop, or a connection more than the answers go for (which asks it to stop).
  static void watch(QByteArrayView input);

  // The targets by name, as their folders under fuzz/ are named.
  static const QStringList NAMES;
  static void run(const QString& name, QByteArrayView input);
};
