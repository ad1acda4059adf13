// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the seen store's reader and its pruning: for whatever bytes the file holds,
// reading ends in an error or in what a save writes back unchanged (StateFileRoundTrips.h).
#include "StateFileRoundTrips.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (!StateFileRoundTrips::seen_file(bytes)) std::abort();
  return 0;
}
