// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>

// What became of each recipient of a message that reached at least one of them: accepted, or
// refused with the server's answer. Recipients stand in the order they were given, duplicates
// included, so the first is the reply's To address.
struct SendOutcome {
  struct Recipient {
    QByteArray address;  // as it went into RCPT TO, without angle brackets
    bool accepted = false;
    QString answer;  // the refusal: reply code and text, or what broke the connection
  };
  QList<Recipient> recipients;

  qsizetype accepted_count() const {
    return std::count_if(recipients.begin(), recipients.end(),
                         [](const Recipient& r) { return r.accepted; });
  }
  bool all_accepted() const { return accepted_count() == recipients.size(); }
  QList<Recipient> refused() const {
    QList<Recipient> out;
    for (const Recipient& r : recipients)
      if (!r.accepted) out << r;
    return out;
  }
};
