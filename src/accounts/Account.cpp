// SPDX-License-Identifier: GPL-3.0-or-later
#include "Account.h"

#include <algorithm>

namespace {

using TextField = QString Account::*;

struct FieldEntry {
  std::string_view key;
  TextField field;
};

// `select` has no entry because a bool cannot be reached through a QString member pointer; text()
// and set_text() handle that key before they search here.
constexpr FieldEntry TEXT_FIELDS[] = {
    {"email", &Account::email},
    {"password", &Account::password},
    {"smtp_server", &Account::smtp_server},
    {"smtp_port", &Account::smtp_port},
    {"imap_server", &Account::imap_server},
    {"imap_port", &Account::imap_port},
    {"enabled", &Account::enabled},
    {"last_checked", &Account::last_checked},
};

// A linear search; the null member pointer means an unknown key, so callers test the result before
// applying it.
TextField field_of(std::string_view key) {
  for (const auto& f : TEXT_FIELDS)
    if (f.key == key) return f.field;
  return nullptr;
}

bool is_control(QChar c) { return c.category() == QChar::Other_Control; }

}  // namespace

// An unknown key reads as an empty string, the same as an empty field.
QString Account::text(std::string_view key) const {
  if (key == "select") return select ? QStringLiteral("1") : QStringLiteral("0");
  const TextField f = field_of(key);
  return f ? this->*f : QString();
}

// Only the exact text "1" sets `select`; "yes" or " 1" clears it. An unknown key changes nothing.
void Account::set_text(std::string_view key, const QString& value) {
  if (key == "select") {
    select = value == QLatin1String("1");
    return;
  }
  if (const TextField f = field_of(key)) this->*f = value;
}

bool holds_control_character(QStringView text) {
  return std::any_of(text.begin(), text.end(), is_control);
}

QString without_control_characters(QStringView text) {
  QString kept;
  kept.reserve(text.size());
  for (const QChar c : text)
    if (!is_control(c)) kept.append(c);
  return kept;
}
