// SPDX-License-Identifier: GPL-3.0-or-later
#include "Charsets.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <map>
#include <memory>
#include <string>

namespace {

// Decodes bytes through ICU converters, which each thread opens once per name and keeps, closing
// them when the thread ends. A decode looks up the converter, resets it and converts into a
// growing buffer, while the callback puts U+FFFD in place of bad input.
struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// Every undecodable sequence becomes U+FFFD (some converters' own substitute is U+001A).
void substitute_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* error) {
  // Later reasons are reset, close and clone notices, not bad input, so nothing is written for
  // them.
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  static const UChar REPLACEMENT = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &REPLACEMENT, 1, 0, error);
}

// Opening a converter is costly; each thread keeps the ones it used.
UConverter* converter_for(const std::string& name) {
  thread_local std::map<std::string, Converter> cache;
  const auto it = cache.find(name);
  if (it != cache.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !c) c.reset();
  if (c) {
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.get(), substitute_fffd, nullptr, nullptr, nullptr, &status);
  }
  // A failed open is stored as null as well, so an unknown name is tried only once per thread.
  return cache.emplace(name, std::move(c)).first->second.get();
}

}  // namespace

std::optional<QString> decode_charset(const QByteArray& bytes, const QString& charset) {
  const std::string name = charset.trimmed().toLower().toStdString();
  // ICU takes an empty name as its default converter, and c_str() would end at an embedded null.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  UConverter* c = converter_for(name);
  if (!c) return std::nullopt;
  // The converter is shared between calls and may still hold state from the last one.
  ucnv_reset(c);
  QString out;
  out.resize(qsizetype(bytes.size()) + 16);
  UChar* target = reinterpret_cast<UChar*>(out.data());
  const char* source = bytes.constData();
  const char* const source_end = source + bytes.size();
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(c, &target, reinterpret_cast<UChar*>(out.data()) + out.size(), &source,
                   source_end, nullptr, true, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) {
      if (U_FAILURE(status)) return std::nullopt;
      break;
    }
    // Resizing can move the buffer, so the position is kept as an offset. Ten bytes start with
    // room for 26 units, then 52.
    const qsizetype written = target - reinterpret_cast<UChar*>(out.data());
    out.resize(out.size() * 2);
    target = reinterpret_cast<UChar*>(out.data()) + written;
  }
  out.resize(target - reinterpret_cast<UChar*>(out.data()));
  return out;
}

QString decode_utf8(const QByteArray& bytes) {
  return decode_charset(bytes, QStringLiteral("utf-8")).value_or(QString());
}
