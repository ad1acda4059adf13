// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the IMAP response parser: whatever a hostile server sends, in whatever
// pieces, the parser must neither crash nor loop, and SEARCH answers give numbers or a refusal.
#include "ImapResponseParser.h"
#include "ImapSession.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest arrives: in pieces of 1 to 256 bytes.
  const size_t piece = size_t(data[0]) + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  // Small limits, so that short inputs reach every limit, long-line handling and buffer
  // compaction.
  ImapResponseParser parser(
      {.max_line = 1 << 12, .max_bytes = 1 << 16, .max_literals = 64, .long_line = 64});
  try {
    for (size_t pos = 0; pos < length; pos += piece) {
      parser.feed(QByteArray(bytes + pos, qsizetype(std::min(piece, length - pos))));
      while (auto response = parser.next()) {
        (void)response->first_word();
        (void)response->second_word();
        (void)response->code();
        (void)response->text();
        (void)response->body_item();
        // Every item a FETCH response yields lies within the response.
        for (const ImapResponse::FetchItem& item : response->fetch_items())
          if (item.name.isEmpty() || item.name.size() > response->line.size()) __builtin_trap();
        // As the session does: a folder size raises the limit of SEARCH answers.
        if (response->untagged() && response->second_word() == "EXISTS")
          parser.set_search_max_line(std::min<qsizetype>(
              ImapResponseParser::max_line_for_folder(response->first_word().toULongLong() % 2000),
              1 << 14));
        if (response->untagged()) {
          ImapResult result;
          result.untagged.push_back(*response);
          try {
            (void)result.search_numbers();
          } catch (const ImapError&) {
          }
        }
      }
    }
  } catch (const ImapProtocolError&) {
  }
  return 0;
}
