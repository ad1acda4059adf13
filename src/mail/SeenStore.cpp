// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeenStore.h"

#include "JsonText.h"
#include "SeenId.h"

using nlohmann::ordered_json;

namespace {

const ordered_json EMPTY_LIST = ordered_json::array();

// A usable entry: an identifier string, or an object with a text `id` (a `ts` that is not
// text is removed, an identifier too long to keep is replaced by its stored form). Gives null
// for anything else.
ordered_json usable_entry(const ordered_json& entry) {
  if (entry.is_string()) return entry;
  if (!entry.is_object()) return nullptr;
  const auto id = entry.find("id");
  if (id == entry.end() || !id->is_string()) return nullptr;
  ordered_json kept = entry;
  if (const auto ts = kept.find("ts"); ts != kept.end() && !ts->is_string()) kept.erase(ts);
  if (const SeenId stored = SeenId::of_entry(kept); stored.text() != kept["id"]) {
    kept["id"] = stored.text();
    kept["digest"] = true;
  }
  return kept;
}

}  // namespace

SeenStore SeenStore::from_json(const ordered_json& json, bool* dropped_anything) {
  bool dropped = false;
  ordered_json store = ordered_json::object();
  if (json.is_object()) {
    for (const auto& [address, list] : json.items()) {
      if (!list.is_array()) {
        dropped = true;
        continue;
      }
      ordered_json kept = ordered_json::array();
      for (const ordered_json& entry : list) {
        ordered_json usable = usable_entry(entry);
        if (usable.is_null())
          dropped = true;
        else
          kept.push_back(std::move(usable));
      }
      store[address] = std::move(kept);
    }
  } else {
    dropped = true;
  }
  if (dropped_anything) *dropped_anything = dropped;
  return SeenStore(std::move(store));
}

bool SeenStore::has_account(const QString& address) const { return json_.contains(utf8(address)); }

const ordered_json& SeenStore::entries(const QString& address) const {
  const auto it = json_.find(utf8(address));
  return it == json_.end() ? EMPTY_LIST : *it;
}

QString SeenStore::entry_id(const ordered_json& entry) {
  if (entry.is_string()) return from_utf8(entry.get<std::string>());
  return from_utf8(entry.at("id").get<std::string>());
}

void SeenStore::add_account(const QString& address) {
  ordered_json& list = json_[utf8(address)];
  if (!list.is_array()) list = ordered_json::array();
}

void SeenStore::append(const QString& address, const QString& id, const QString& ts) {
  ordered_json& list = json_[utf8(address)];
  if (!list.is_array()) list = ordered_json::array();
  list.push_back(SeenId::of_message_id(id).entry(utf8(ts)));
}

void SeenStore::keep_last(const QString& address, std::size_t limit) {
  const auto it = json_.find(utf8(address));
  if (it == json_.end() || it->size() <= limit) return;
  it->erase(it->begin(), it->begin() + std::ptrdiff_t(it->size() - limit));
}

SeenStore cleanup_old_seen_data(const SeenStore& store, int days, const QDateTime& now) {
  const std::string cutoff = utf8(now.addDays(-days).toString(QStringLiteral("yyyyMMdd")));
  ordered_json pruned = ordered_json::object();
  for (const auto& [address, list] : store.json().items()) {
    ordered_json kept = ordered_json::array();
    for (const ordered_json& entry : list) {
      if (entry.is_string()) {
        kept.push_back(ordered_json{{"id", entry}, {"ts", cutoff}});
        continue;
      }
      const auto ts = entry.find("ts");
      const std::string stamp = ts != entry.end() ? ts->get<std::string>() : std::string();
      if (stamp >= cutoff) kept.push_back(entry);
    }
    pruned[address] = std::move(kept);
  }
  return SeenStore::from_json(pruned);
}
