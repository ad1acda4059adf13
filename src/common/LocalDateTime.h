// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// A wall-clock date and time of day as the user picked them, in no time zone. Unlike a local
// QDateTime it also holds times that the local clock skips (a daylight-saving gap), so what
// was picked can always be shown as it was picked.
struct LocalDateTime {
  QDate date;
  QTime time;

  // "yyyy-MM-dd HH:mm".
  QString text() const {
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           time.toString(QStringLiteral("HH:mm"));
  }
  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};
