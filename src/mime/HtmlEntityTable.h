// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// The HTML standard's character references (generated data, HtmlEntityTable.cpp).
struct HtmlEntity {
  const char* name;   // with its final ";" when the standard writes one; sorted
  const char* value;  // UTF-8
};
extern const HtmlEntity HTML_ENTITIES[];
extern const std::size_t HTML_ENTITY_COUNT;

// Numeric references that HTML maps to another character (0x80 is the euro sign).
struct HtmlCharRefReplacement {
  char32_t code;
  char32_t replacement;
};
extern const HtmlCharRefReplacement HTML_INVALID_CHARREFS[];
extern const std::size_t HTML_INVALID_CHARREF_COUNT;
