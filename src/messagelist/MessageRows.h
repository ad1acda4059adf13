// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EmailListRow.h"
#include "EmailRecord.h"

#include <QSet>
#include <QString>

// How a fetched message shows in the message list.
namespace MessageRows {

struct Status {
  QString mark;  // "", "🔵", "(R)" or "🔵 (R)"
  QString tag;   // "read", "unread" or "replied"
  // The mark in words, for a screen reader: "read", "unread", "replied" or "unread, replied".
  QString description;
};

// Unread from the record; replied when its Message-ID is in `replied_ids`.
Status status_of(const EmailRecord& record, const QSet<QString>& replied_ids);

// The subject with "[folder] " in front for messages from other folders than the inbox;
// "[Gmail]/" and "INBOX." are left out of the folder's name.
QString listed_subject(const EmailRecord& record);

EmailListRow row_of(const EmailRecord& record, const QSet<QString>& replied_ids);

}  // namespace MessageRows
