// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SeenStore.h"
#include "StateFile.h"

#include <QByteArray>
#include <optional>

// The seen store's file: an object mapping each address to its list of entries.
class SeenFile {
 public:
  static QByteArray serialize(const SeenStore& store);
  // The store in the file; empty when there is no file. A file that cannot be read, or of which
  // parts had to be left out, is copied aside and described in `*problem`.
  static SeenStore load(const StateFile& file, std::optional<StateFileProblem>* problem);
  // Throws StateFileError; the old file stays whole then.
  static void save(const StateFile& file, const SeenStore& store) { file.write(serialize(store)); }
};
