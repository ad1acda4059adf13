// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeenFile.h"

#include "JsonText.h"
#include "StoreFileLoader.h"

using nlohmann::ordered_json;

QByteArray SeenFile::serialize(const SeenStore& store) { return to_json_text(store.json()); }

SeenStore SeenFile::load(const StateFile& file, std::optional<StateFileProblem>* problem) {
  return load_store_file<SeenStore>(file, problem, [](const ordered_json& json, bool* dropped) {
    return SeenStore::from_json(json, dropped);
  });
}
