// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeenId.h"

#include "JsonText.h"

#include <QCryptographicHash>

using nlohmann::ordered_json;

SeenId SeenId::of_text(std::string text) {
  if (text.size() <= MAX_KEPT_BYTES) return SeenId(std::move(text), false);
  const QByteArray hash =
      QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                               QCryptographicHash::Sha256)
          .toHex();
  return SeenId("sha256:" + hash.toStdString(), true);
}

SeenId SeenId::of_message_id(const QString& message_id) { return of_text(utf8(message_id)); }

SeenId SeenId::of_entry(const ordered_json& entry) {
  if (entry.is_string()) return of_text(entry.get<std::string>());
  const auto digest = entry.find("digest");
  if (digest != entry.end() && *digest == true)
    return SeenId(entry.at("id").get<std::string>(), true);
  return of_text(entry.at("id").get<std::string>());
}

ordered_json SeenId::entry(const std::string& ts) const {
  ordered_json e = ordered_json::object();
  e["id"] = text_;
  e["ts"] = ts;
  if (digest_) e["digest"] = true;
  return e;
}
