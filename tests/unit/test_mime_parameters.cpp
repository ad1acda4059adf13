// SPDX-License-Identifier: GPL-3.0-or-later
#include "MimeParameters.h"

#include <gtest/gtest.h>

namespace {

std::optional<QString> filename(const QByteArray& field) {
  return MimeParameters::parse(field, {"filename"}).text("filename");
}

}  // namespace

// Plain, extended and continued forms (RFC 2231 3 and 4): continuations joined in number
// order, "*" segments percent-decoded, the whole converted with the first segment's charset.
TEST(MimeParameters, ReadsEveryForm) {
  struct Case {
    const char* field;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {R"(attachment; filename="a \"b\".txt")", "a \"b\".txt"},
      {"attachment; filename*=iso-8859-1'en'%A3rates.txt", "£rates.txt"},
      {"attachment; filename*=\"utf-8''%E2%82%AC.txt\"",
       "€.txt"},  // quoted, though it should not be
      {"attachment; filename*=koi8-r''%F0%D2%C9%D7%C5%D4", "Привет"},
      // A character split between two segments: the bytes are joined before conversion.
      {"attachment; filename*0*=utf-8''%E2%82;\r\n filename*1*=%AC; filename*2=\".txt\"", "€.txt"},
      {R"(attachment; filename*1=" b.txt"; filename*0="a")", "a b.txt"},
      {"attachment; filename*0*=utf-8''a%20b; filename*1=\"%20c\"", "a b%20c"},  // plain segment
      {"attachment; filename*0=a; filename*2=c", "a"},  // stops at the first missing number
      {"attachment; filename*0=a; filename*01=x; filename*1=b", "ab"},  // leading zero: ignored
      {"attachment; filename*0=a; filename*0=x; filename*1=b", "ab"},   // the first one counts
      {"attachment; filename*1=b", std::nullopt},                       // no segment 0
      {"attachment; filename=plain.txt; filename*=utf-8''ext.txt", "ext.txt"},
      {"attachment; filename*=utf-8''ext.txt; filename=plain.txt", "ext.txt"},
      {"attachment; filename*0=ext.txt; filename=plain.txt", "ext.txt"},
      {"attachment; filename*=''; filename=plain.txt", "plain.txt"},     // an empty extended value
      {"attachment; filename=plain.txt; filename*=''%20", "plain.txt"},  // and a blank one
      {"attachment; filename*=''", std::nullopt},
      {"attachment; FileName*0*=UTF-8''a; FILENAME*1*=b", "ab"},
      {"attachment; filename*=utf-8''%FF%zz.txt", "\uFFFD%zz.txt"},
      {"attachment; filename*=us-ascii''caf%E9", "caf\uFFFD"},
      {"attachment; filename*=x-no-such-charset''caf%C3%A9", "café"},  // read as UTF-8
      {"attachment; filename*=caf%C3%A9", "café"},                     // no charset quotes
      {"attachment; filename=caf\xc3\xa9", "café"},                    // raw UTF-8
      {R"(attachment; size=3; filename="a;b=c"; x=y)", "a;b=c"},
      {R"(attachment; filename="unclosed; x=y)", "unclosed; x=y"},
      {"attachment; filename; filename=x.txt", "x.txt"},  // a parameter without "="
      {"attachment; filename=\r\n x.txt ; y=z", "x.txt"},
      {"attachment; name=x.txt", std::nullopt},
      {"attachment", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(filename(c.field), c.expected) << c.field;
}

// A boundary is compared with the bytes of the body's lines: percent-decoded, not converted.
TEST(MimeParameters, BytesAreNotConverted) {
  const auto params = MimeParameters::parse(
      "multipart/mixed; boundary*=iso-8859-1''%E2%82%AC; charset=x", {"boundary", "charset"});
  EXPECT_EQ(params.bytes("boundary"), QByteArray("\xe2\x82\xac"));
  EXPECT_EQ(params.bytes("charset"), QByteArray("x"));
  EXPECT_EQ(params.bytes("filename"), std::nullopt) << "not asked for";
}

// Continuations are joined in number order however they are written, up to segment 999;
// a higher number is ignored.
TEST(MimeParameters, JoinsAThousandSegmentsAndNoMore) {
  QByteArray field = "attachment; filename*1000=x";
  QString expected;
  for (int n = 0; n <= MimeParameters::MAX_SEGMENT; ++n) expected += QString::number(n % 10);
  for (int n = MimeParameters::MAX_SEGMENT; n >= 0; --n)
    field += "; filename*" + QByteArray::number(n) + "=" + QByteArray::number(n % 10);
  EXPECT_EQ(filename(field), expected);
}
