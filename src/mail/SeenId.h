// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

// The form in which the seen store keeps a message identifier. One of up to MAX_KEPT_BYTES
// of UTF-8 (the longest line a mail header may have) is kept byte for byte. A longer one,
// which only a broken or hostile message carries, is kept as "sha256:" and the lower-case hex
// SHA-256 of its UTF-8 bytes, in an entry marked `"digest": true`: the file stays small, and
// the mark keeps an ordinary identifier that happens to read "sha256:..." from matching it.
class SeenId {
 public:
  static constexpr std::size_t MAX_KEPT_BYTES = 998;

  // The stored form of a message's identifier.
  static SeenId of_message_id(const QString& message_id);
  // The stored form of a usable store entry (an object with a text `id`, or a bare string).
  // A long identifier that an older version wrote out in full maps as a message's does.
  static SeenId of_entry(const nlohmann::ordered_json& entry);

  // The text of the entry's `id`.
  const std::string& text() const { return text_; }
  bool is_digest() const { return digest_; }
  // A store entry for this identifier, first found on the day `ts` ("YYYYmmdd").
  nlohmann::ordered_json entry(const std::string& ts) const;

  bool operator==(const SeenId& other) const = default;
  struct Hash {
    std::size_t operator()(const SeenId& id) const {
      return std::hash<std::string>()(id.text_) ^ std::size_t(id.digest_);
    }
  };

 private:
  SeenId(std::string text, bool digest) : text_(std::move(text)), digest_(digest) {}
  static SeenId of_text(std::string text);

  std::string text_;
  bool digest_ = false;
};
