// SPDX-License-Identifier: GPL-3.0-or-later
#include "RepliedFile.h"

#include "JsonText.h"
#include "StoreFileLoader.h"

#include <algorithm>

using nlohmann::ordered_json;

QByteArray RepliedFile::serialize(const RepliedSet& ids) {
  QStringList sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  ordered_json array = ordered_json::array();
  for (const QString& id : sorted) array.push_back(utf8(id));
  return to_json_text(array);
}

RepliedSet RepliedFile::from_json(const ordered_json& json, bool* dropped_anything) {
  RepliedSet ids;
  bool dropped = !json.is_array();
  if (json.is_array()) {
    for (const ordered_json& element : json) {
      if (element.is_string())
        ids.insert(from_utf8(element.get<std::string>()));
      else
        dropped = true;
    }
  }
  if (dropped_anything) *dropped_anything = dropped;
  return ids;
}

RepliedSet RepliedFile::load(const StateFile& file, std::optional<StateFileProblem>* problem) {
  return load_store_file<RepliedSet>(file, problem, &RepliedFile::from_json);
}
