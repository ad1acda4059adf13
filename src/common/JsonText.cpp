// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonText.h"

#include <QRegularExpression>
#include <algorithm>
#include <string>

namespace {

// The serializer escapes DEL (U+007F) along with non-ASCII characters; it is ASCII and JSON
// does not require it escaped, so it is written as itself. Only an escape that starts a
// sequence (an odd run of backslashes before "u007f") is one.
QByteArray unescape_del(std::string text) {
  static const std::string ESCAPED_DEL = "\\u007f";
  QByteArray out;
  out.reserve(qsizetype(text.size()));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.append(text[i]);
      continue;
    }
    if (text.compare(i, ESCAPED_DEL.size(), ESCAPED_DEL) == 0) {
      out.append('\x7f');
      i += ESCAPED_DEL.size() - 1;
    } else {
      out.append(text[i]);
      if (i + 1 < text.size()) out.append(text[++i]);  // the escaped character itself
    }
  }
  return out;
}

QString describe(const nlohmann::json::exception& e) {
  // "[json.exception.parse_error.101] parse error at line 1, ..." -> "parse error at line 1, ..."
  QString what = QString::fromUtf8(e.what());
  const qsizetype end = what.indexOf(QLatin1String("] "));
  if (what.startsWith(QLatin1Char('[')) && end > 0) what = what.mid(end + 2);
  // "...; last read: '<text>'" quotes the file, which may be a password of an older file; the
  // line and column say where the fault is.
  const qsizetype quote = what.indexOf(QLatin1String("; last read:"));
  if (quote >= 0) what.truncate(quote);
  // Other texts quote pieces of the file too ("number overflow parsing '1e99999'").
  static const QRegularExpression QUOTED(QStringLiteral("'[^']*'"));
  what.replace(QUOTED, QStringLiteral("'…'"));
  return what;
}

// The deepest nesting of arrays and objects, counted outside strings. For text that is not
// JSON the count may be off, but only past the point where the parser stops anyway.
int nesting_depth(const QByteArray& bytes) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

QByteArray to_json_text(const nlohmann::ordered_json& value) {
  return unescape_del(value.dump(2, ' ', true, nlohmann::json::error_handler_t::replace));
}

nlohmann::ordered_json parse_json_text(const QByteArray& bytes) {
  // Round-trip through QString so that malformed UTF-8 becomes U+FFFD instead of an error.
  const QByteArray utf8_bytes = QString::fromUtf8(bytes).toUtf8();
  // Copying, comparing and writing a value recurse once a level: a file nested some hundred
  // thousand levels deep would end the program on its stack.
  if (nesting_depth(utf8_bytes) > MAX_JSON_NESTING)
    throw JsonTextError("values are nested more than " + std::to_string(MAX_JSON_NESTING) +
                        " levels deep, far deeper than any file of Corvantis");
  try {
    return nlohmann::ordered_json::parse(utf8_bytes.constBegin(), utf8_bytes.constEnd());
  } catch (const nlohmann::json::exception& e) {
    throw JsonTextError(describe(e).toStdString());
  }
}

QString json_to_cell_text(const nlohmann::ordered_json& value) {
  if (value.is_string()) return from_utf8(value.get<std::string>());
  if (value.is_null()) return {};
  return from_utf8(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
