// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the whole decode path of a fetched message: parsing, header words,
// dates, bodies, HTML to text.
#include "MessageDecoding.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
  const DecodedMessage d =
      decode_message(raw, QStringLiteral("fuzz@example.test"), QStringLiteral("1"));
  (void)d;
  // The HTML conversion on its own, on the same bytes.
  (void)html_to_text(QString::fromUtf8(raw));
  return 0;
}
