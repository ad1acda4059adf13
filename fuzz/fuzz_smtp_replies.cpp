// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the SMTP reply reader: whatever a hostile server sends, in whatever
// pieces, the reader must neither crash nor loop. The same bytes, as a message, must come out
// of the DATA form with no line that could end the data early.
#include "SmtpSession.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check_data_block(QByteArrayView message) {
  const QByteArray data = SmtpSession::data_block(message);
  if (!data.endsWith(".\r\n") || (data.size() > 3 && !data.endsWith("\r\n.\r\n"))) std::abort();
  const QByteArrayView body = QByteArrayView(data).first(data.size() - 3);
  // Every CR is part of a CRLF, every LF too, and no line is a lone dot.
  for (qsizetype i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && (i + 1 >= body.size() || body[i + 1] != '\n')) std::abort();
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) std::abort();
  }
  if (body.startsWith(".\r\n") || body.contains("\r\n.\r\n")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest arrives: in pieces of 1 to 256 bytes.
  const size_t piece = size_t(data[0]) + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  check_data_block(QByteArrayView(bytes, qsizetype(length)));
  SmtpReplyReader reader;
  try {
    for (size_t pos = 0; pos < length; pos += piece) {
      reader.feed(QByteArrayView(bytes + pos, qsizetype(std::min(piece, length - pos))));
      while (auto reply = reader.next()) {
        if (reply->code < 0 || reply->code > 999 || reply->lines.isEmpty()) std::abort();
        (void)reply->describe();
        (void)SmtpSession::extensions_of(*reply);
      }
    }
  } catch (const SmtpProtocolError&) {
  }
  return 0;
}
