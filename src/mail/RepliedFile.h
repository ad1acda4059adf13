// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StateFile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>

// The identifiers of the messages the user has replied to. It only grows.
using RepliedSet = QSet<QString>;

// The replied file: a JSON array of identifier strings, in no particular order.
class RepliedFile {
 public:
  // Sorted, so that saves of the same set give the same bytes.
  static QByteArray serialize(const RepliedSet& ids);
  // Keeps the string elements of an array; sets `*dropped_anything` when the content was not
  // an array or held something else.
  static RepliedSet from_json(const nlohmann::ordered_json& json, bool* dropped_anything = nullptr);

  // The set in the file; empty when there is no file. A file that cannot be read, or of which
  // parts had to be left out, is copied aside and described in `*problem`.
  static RepliedSet load(const StateFile& file, std::optional<StateFileProblem>* problem);
  // Throws StateFileError; the old file stays whole then.
  static void save(const StateFile& file, const RepliedSet& ids) { file.write(serialize(ids)); }
};

// The replied set's file, in the working directory.
inline const QString REPLIED_FILE = QStringLiteral("replied_emails.json");
