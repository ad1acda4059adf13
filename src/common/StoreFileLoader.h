// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "JsonText.h"
#include "StateFile.h"

#include <QFileInfo>
#include <optional>

// Reads a JSON store file into a store with `from_json(json, &dropped)`. No file gives an
// empty store. A file that cannot be read or parsed gives an empty store; one with parts of
// an unexpected form gives the usable rest. Either way the file is copied aside first and
// `*problem` says what happened.
template <typename Store, typename FromJson>
Store load_store_file(const StateFile& file, std::optional<StateFileProblem>* problem,
                      FromJson from_json) {
  if (problem) problem->reset();
  if (!file.exists()) return Store();
  QString description;
  Store store;
  try {
    bool dropped = false;
    store = from_json(parse_json_text(file.read()), &dropped);
    if (dropped)
      description = QStringLiteral("parts of it had an unexpected form and were left out");
  } catch (const std::exception& e) {
    store = Store();
    description = QString::fromStdString(e.what());
  }
  if (!description.isEmpty() && problem)
    *problem = StateFileProblem{QFileInfo(file.path()).fileName(), description, file.keep_aside()};
  return store;
}
