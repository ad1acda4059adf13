// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

// The JSON text form of the program's state files: 2-space indentation, ASCII only (every
// other character as a lower-case \uXXXX escape, surrogate pairs above U+FFFF), no line end
// after the last bracket.
QByteArray to_json_text(const nlohmann::ordered_json& value);

// The deepest nesting of arrays and objects that a state file may hold. The program's own
// files nest 3 levels at most; a hand-written accounts file may hold a few more in members it
// ignores.
inline constexpr int MAX_JSON_NESTING = 64;

// Parses a state file's bytes. Bytes that are not UTF-8 are read as U+FFFD rather than
// rejected. Throws JsonTextError with a readable description, also for values nested deeper
// than MAX_JSON_NESTING.
nlohmann::ordered_json parse_json_text(const QByteArray& bytes);

class JsonTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A JSON value shown as cell text: strings as they are, numbers as their digits, null as the
// empty text, anything else as its JSON text.
QString json_to_cell_text(const nlohmann::ordered_json& value);

inline std::string utf8(const QString& s) { return s.toStdString(); }
inline QString from_utf8(const std::string& s) { return QString::fromStdString(s); }
