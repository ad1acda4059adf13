// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageDecoding.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

// A message from header lines and a body, with CR LF line ends as IMAP delivers them.
QByteArray message(const QByteArray& headers, const QByteArray& body) {
  QByteArray m = headers;
  m.replace("\n", "\r\n");
  QByteArray b = body;
  b.replace("\n", "\r\n");
  return m + "\r\n" + b;
}

DecodedMessage decode(const QByteArray& raw) { return decode_message(raw, "me@x", "7"); }

}  // namespace

TEST(DecodeMime, JoinsDecodedWordsAndPlainText) {
  struct Case {
    const char* value;
    QString expected;
  };
  const Case cases[] = {
      {"Hello\r\n World", "Hello\r\n World"},  // no encoded word: unchanged, folding kept
      {"=?utf-8?q?caf=C3=A9?= plain", "café  plain"},
      {"Re: =?utf-8?q?caf=C3=A9?=", "Re:  café"},
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
      {"=?utf-8?q?a?=\r\n =?UTF-8?Q?b?=", "ab"},
      {"=?utf-8?q?a?= =?iso-8859-1?q?b?=", "a b"},
      {"=?utf-8?q?a?=plain", "a plain"},
      {"=?utf-8?q?J=C3=B6rg?= <j@x>", "Jörg  <j@x>"},
      {"=?utf-8?q?J=C3=B6rg?=\r\n <j@x>", "Jörg <j@x>"},
      {"=?UTF-8?B?w6k=?=", "é"},
      {"=?utf-8?b?w6k?=", "é"},  // completed with "="
      {"=?utf-8?q?a_b=ZZ?=", "a b=ZZ"},
      {"=?utf-8*de?q?Gr=C3=BC=C3=9Fe?=", "Grüße"},  // a language after the charset
      {"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "テスト"},
      {"=?utf-8?q?"
       "?=",
       ""},
      {"Gr\xc3\xbc\xc3\x9f =?utf-8?q?x?=",
       "Grüß =?utf-8?q?x?="},  // raw UTF-8: no decoding of words
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_mime(QByteArray(c.value)), c.expected) << c.value;
  EXPECT_EQ(decode_mime(std::nullopt), "");
}

// An encoded word that cannot be decoded (a charset nobody knows, B text that is not base64)
// stays as written and takes part in the joining as a chunk of its own.
TEST(DecodeMime, UndecodableWordsStayAsWritten) {
  struct Case {
    const char* value;
    QString expected;
  };
  const Case cases[] = {
      {"=?x-no-such-charset?q?a?=", "=?x-no-such-charset?q?a?="},
      {"=?utf-8?b?QUJDR?=", "=?utf-8?b?QUJDR?="},
      {"=??q?a?=", "=??q?a?="},  // no charset at all
      {"Re: =?X-Unknown?Q?caf=E9?=", "Re:  =?X-Unknown?Q?caf=E9?="},
      {"=?x-unknown?q?J=C3=B6rg?= <j@x>", "=?x-unknown?q?J=C3=B6rg?=  <j@x>"},
      {"=?x-unknown?q?a?=plain", "=?x-unknown?q?a?= plain"},
      // White space between it and other encoded words goes; the join puts one space back.
      {"=?utf-8?q?a?= =?x-unknown?q?b?=\r\n =?utf-8?q?c?=", "a =?x-unknown?q?b?= c"},
      // Words of one unknown charset are not run together.
      {"=?x-unknown?q?a?= =?X-UNKNOWN?q?b?=", "=?x-unknown?q?a?= =?X-UNKNOWN?q?b?="},
      // Broken base64 does not merge with its neighbours of the same charset.
      {"=?utf-8?b?w6k=?==?utf-8?b?QUJDR?==?utf-8?b?w6k=?=", "é =?utf-8?b?QUJDR?= é"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_mime(QByteArray(c.value)), c.expected) << c.value;
}

TEST(MessageDates, ShowTheHeadersOwnWallClock) {
  struct Case {
    const char* value;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"Fri, 03 May 2024 14:05:09 +0200", "2024-05-03 14:05"},
      {"3 May 2024 14:05:09 -0500", "2024-05-03 14:05"},
      {"Fri, 3 may 24 14:05 EST", "2024-05-03 14:05"},
      {"May 3 2024 14:05:09", "2024-05-03 14:05"},
      {"Fri, 03 May 99 14:05:09 +0000", "1999-05-03 14:05"},
      {"Fri, 03 May 69 14:05:09 +0000", "1969-05-03 14:05"},
      {"Fri, 03 May 68 14:05:09 +0000", "2068-05-03 14:05"},
      {"Fri, 03 May 00 14:05:09 +0000", "2000-05-03 14:05"},
      // Three digits, as old mailers wrote the years after 1999: counted from 1900.
      {"Mon,  2 Apr 101 04:20:10 CST", "2001-04-02 04:20"},
      {"Thu, 3 May 124 14:05:09 +0200", "2024-05-03 14:05"},
      {"Mon, 3 May 099 14:05:09 +0000", "1999-05-03 14:05"},
      {"Mon, 3 May 050 14:05:09 +0000", "1950-05-03 14:05"},
      {"Fri, 03 May 2024 14:05:09 -0000", "2024-05-03 14:05"},
      {"Fri, 03 May 2024 14:05:09 +0200 (CEST)", "2024-05-03 14:05"},
      {"Fri,03 May 2024 23:59:59 XYZ", "2024-05-03 23:59"},
      {"Fri, 32 May 2024 14:05:09 +0000", std::nullopt},
      {"Fri, 03 May 2024 14:05:60 +0000", std::nullopt},
      {"Fri, 03 May 2024 24:00:00 +0000", std::nullopt},
      {"Fri, 03 May 2024 14:05:09 +2400", std::nullopt},
      {"29 Feb 2023 10:00 +0000", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_message_date(c.value), c.expected) << c.value;
}

TEST(HtmlToText, FollowsTheStepsInOrder) {
  struct Case {
    const char* html;
    QString expected;
  };
  const Case cases[] = {
      {"<p>Hello &amp; <b>world</b></p><br/>Line two", "Hello & world\nLine two"},
      {"<STYLE type=x>p { color: red }</style>\n  \n", ""},
      {"<script>if (a > b) {}</script>text", "text"},
      {"<div>a</div><div>b</div>", "a\nb"},
      {"<p>one<p>two", "onetwo"},  // opening tags make no line break
      {"&nbsp;\n<p>&nbsp;</p>kept", "kept"},
      {"&lt;b&gt;shown&lt;/b&gt;", "<b>shown</b>"},
      {"&copy 2024 &#128; &#0; &#x1F600; &notit; &foo;", "© 2024 € \uFFFD 😀 ¬it; &foo;"},
      {"a<br>b\x0b"
       "c\u2028d",
       "a\nb\nc\nd"},
      {"<a title=\"x>y\">link</a>", "y\">link"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(html_to_text(QString::fromUtf8(c.html)), c.expected) << c.html;
}

// Numeric references as HTML5 reads them: code 0, surrogates and values past Unicode give
// U+FFFD, 0x80 to 0x9F go through the Windows-1252 table where it has an entry, and every
// other code point is kept, control characters and noncharacters included.
TEST(HtmlToText, NumericReferencesFollowHtml5) {
  struct Case {
    const char* text;
    std::u32string_view expected;
  };
  const Case cases[] = {
      {"&#0;&#xD800;&#xdfff;&#x110000;&#99999999999999999999;", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&#128;&#x82;&#150;&#x9f;", U"\u20AC\u201A\u2013\u0178"},
      {"&#x81;&#x8D;&#x8F;&#x90;&#x9D;", U"\x81\x8D\x8F\x90\x9D"},
      {"&#1;&#11;&#13;&#x1F;&#x7F;", U"\x01\x0B\x0D\x1F\x7F"},
      {"&#xFDD0;&#xFFFE;&#x1FFFF;&#x10FFFF", U"\uFDD0\uFFFE\U0001FFFF\U0010FFFF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_html_references(QString::fromUtf8(c.text)).toStdU32String(), c.expected)
        << c.text;
  EXPECT_EQ(html_to_text("<p>one&#11;two</p>"), "one\ntwo") << "a kept VT still breaks the line";
}

TEST(DecodeMessage, FillsTheRecordFields) {
  {
    SCOPED_TRACE("plain message");
    const auto d =
        decode(message("From: =?utf-8?q?J=C3=B6rg?= <j@x>\nSubject: Hello\n World\n"
                       "Date: Fri, 03 May 2024 14:05:09 +0200\nMessage-ID: <id@x>  \n",
                       "line one\nline two\n\n"));
    EXPECT_EQ(d.from, "Jörg  <j@x>");
    EXPECT_EQ(d.subject, "Hello\r\n World");
    EXPECT_EQ(d.date, "2024-05-03 14:05");
    EXPECT_EQ(d.message_id, "<id@x>  ") << "trailing spaces are kept";
    EXPECT_EQ(d.body, "line one\r\nline two");
  }
  {
    SCOPED_TRACE("missing fields");
    const auto d = decode(message("Subject: \nDate: Fri, 32 May 2024 14:05:09 +0000\n", "x"));
    EXPECT_EQ(d.subject, "(No Subject)");
    EXPECT_EQ(d.from, "(Unknown)");
    EXPECT_EQ(d.date, "Fri, 32 May 2024 14:05:09 +0000");
    EXPECT_EQ(d.message_id, "me@x-7");
  }
  EXPECT_EQ(decode(message("Subject: =?utf-8?q?"
                           "?=\n",
                           ""))
                .subject,
            "(No Subject)");
  EXPECT_EQ(decode(message("X: y\n", "")).date, "");
  {
    SCOPED_TRACE("undecodable words");
    const auto d = decode(
        message("From: =?x-unknown?q?a?= <a@x>\nSubject: =?utf-8?b?QUJDR?=\n", "the body\n"));
    EXPECT_EQ(d.from, "=?x-unknown?q?a?=  <a@x>");
    EXPECT_EQ(d.subject, "=?utf-8?b?QUJDR?=");
    EXPECT_EQ(d.body, "the body");
  }
}

TEST(ExtractBody, ChoosesTheRightPart) {
  const QByteArray alt_plain_first =
      message("Content-Type: multipart/alternative; boundary=\"b1\"\n",
              "preamble\n--b1\nContent-Type: text/plain; charset=utf-8\n\nplain text\n--b1\n"
              "Content-Type: text/html\n\n<p>html</p>\n--b1--\n");
  const QByteArray alt_html_first =
      message("Content-Type: multipart/alternative; boundary=b1\n",
              "--b1\nContent-Type: text/html\n\n<p>html</p>\n--b1\nContent-Type: "
              "text/plain\n\nplain text\n--b1--\n");
  const QByteArray empty_plain = message(
      "Content-Type: multipart/mixed; boundary=b1\n",
      "--b1\nContent-Type: text/plain\n\n\n--b1\nContent-Type: text/html\n\n<p>html</p>\n--b1--\n");
  const QByteArray attached = message(
      "Content-Type: multipart/mixed; boundary=b1\n",
      "--b1\nContent-Type: text/html\n\n<style>x</style>\n--b1\nContent-Type: message/rfc822\n\n"
      "Subject: inner\nContent-Type: text/plain\n\ninner plain\n--b1--\n");
  const QByteArray skipped = message(
      "Content-Type: multipart/mixed; boundary=b1\n",
      "--b1\nContent-Type: text/plain\nContent-Disposition: inline; filename=\"my "
      "attachment.txt\"\n\nskipped\n"
      "--b1\nContent-Type: text/plain\nContent-Disposition: Attachment\n\nnot skipped\n--b1--\n");
  const QByteArray unknown_charset_part =
      message("Content-Type: multipart/mixed; boundary=b1\n",
              "--b1\nContent-Type: text/plain; charset=x-unknown\n\ntext\n--b1--\n");
  const QByteArray encoded =
      message("Content-Type: multipart/mixed; boundary=b1\n",
              "--b1\nContent-Type: text/plain; charset=koi8-r\nContent-Transfer-Encoding: "
              "base64\n\n8NLJ18XU\n--b1--\n");
  struct Case {
    const char* what;
    QByteArray raw;
    QString body;
  };
  const Case cases[] = {
      {"plain beats HTML (plain first)", alt_plain_first, "plain text"},
      {"plain beats HTML (HTML first)", alt_html_first, "plain text"},
      {"an empty first plain part wins", empty_plain, ""},
      {"the attached message's plain text", attached, "inner plain"},
      {"\"attachment\" anywhere in the field, small letters only", skipped, "not skipped"},
      {"an unknown charset in a part skips it", unknown_charset_part, ""},
      {"base64 KOI8-R", encoded, "Привет"},
      {"single part PDF read as text",
       message("Content-Type: application/pdf\n", "%PDF-1.4 \xff\n"), "%PDF-1.4 \uFFFD"},
      {"single part unknown charset",
       message("Content-Type: text/plain; charset=x-unknown\n", "text"), "(Unable to decode body)"},
      {"single HTML part",
       message("Content-Type: text/html; charset=windows-1252\n", "<p>\x93quoted\x94 \x80</p>"),
       "“quoted” €"},
      {"quoted-printable",
       message("Content-Transfer-Encoding: quoted-printable\n", "soft=\nbreak =C3=A9 = x\nline"),
       "softbreak é = x\r\nline"},
      {"the boundary counts only at the start of a line",
       message("Content-Type: multipart/mixed; boundary=b1\n",
               "--b1\n\ntext with --b1 inside\n--b1x is not a delimiter\n--b1--\n"),
       "text with --b1 inside\r\n--b1x is not a delimiter"},
      {"multipart without its boundary is one part",
       message("Content-Type: multipart/mixed; boundary=zz\n", "no boundary here"),
       "no boundary here"},
      {"GB2312", message("Content-Type: text/plain; charset=gb2312\n", "\xc4\xe3\xba\xc3"), "你好"},
      {"Big5", message("Content-Type: text/plain; charset=big5\n", "\xa7\x41\xa6\x6e"), "你好"},
      {"ISO-2022-JP",
       message("Content-Type: text/plain; charset=iso-2022-jp\n", "\x1b$B%F%9%H\x1b(B"), "テスト"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.raw).body, c.body) << c.what;
}

// A boundary in the forms of RFC 2231 splits the message as a plain one does; the RFC 2231 form
// wins over a plain one. Semicolons without "=" before it do not hide it.
TEST(ExtractBody, SplitsAtABoundaryInEveryParameterForm) {
  QByteArray crafted = "multipart/alternative";
  for (int i = 0; i < 100000; ++i) crafted += ";x";
  crafted += "; boundary=b1";
  const QByteArray content_types[] = {
      "multipart/alternative; boundary*=\"us-ascii''b1\"",
      "multipart/alternative; boundary*=us-ascii''b1",
      "multipart/alternative; boundary*=''b%31",
      "multipart/alternative;\n boundary*0=\"b\";\n boundary*1=\"1\"",
      "multipart/alternative; boundary*0*=us-ascii'en'b; boundary*1*=%31",
      "multipart/alternative; boundary=wrong; boundary*=''b1",
      "multipart/alternative; boundary*=''b1; boundary=wrong",
      crafted,
  };
  for (const QByteArray& type : content_types) {
    const auto d = decode(message("Content-Type: " + type + "\n",
                                  "--b1\nContent-Type: text/html\n\n<p>html</p>\n--b1\n"
                                  "Content-Type: text/plain\n\nplain text\n--b1--\n"));
    EXPECT_EQ(d.body, "plain text") << type.left(80).toStdString();
  }
}

TEST(MimePart, ReadsHeadersLeniently) {
  const MimePart m = MimePart::parse(
      "From mbox line\r\nSubject:  first\r\n\tfolded\r\nsubject: second\r\nContent-Type: "
      "text\r\n\r\nbody");
  EXPECT_EQ(m.header("SUBJECT"), QByteArray("first\r\n\tfolded"));
  EXPECT_EQ(m.content_type(), "text/plain") << "a type without a slash";
  EXPECT_EQ(m.raw_body(), "body");
  EXPECT_FALSE(m.header("x-missing"));
  const MimePart digest = MimePart::parse(
      "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\nSubject: "
      "inner\r\n\r\nx\r\n--d--\r\n");
  ASSERT_EQ(digest.children().size(), 1u);
  EXPECT_EQ(digest.children()[0].content_type(), "message/rfc822");
  EXPECT_EQ(decode_base64_lenient("QUJD!RA"), "ABCD")
      << "characters outside the alphabet are skipped";
  EXPECT_EQ(decode_base64_lenient("QUJDR"), "QUJDR") << "hopeless content stays undecoded";
  EXPECT_EQ(decode_uuencode("begin 644 x\n#86)C\n`\nend\n"), QByteArray("abc"));
}

// The charset parameter in its plain form and in the forms of RFC 2231: extended (with a
// charset and language of its own, percent-encoded) and continued. The extended form wins.
TEST(MimePart, ReadsTheCharsetInEveryParameterForm) {
  struct Case {
    const char* content_type;
    std::optional<QString> charset;
  };
  const Case cases[] = {
      {"text/plain; charset=KOI8-R", "koi8-r"},
      {"text/plain; charset*=us-ascii'en'koi8-r", "koi8-r"},
      {"text/plain; charset*=''KOI8-R", "koi8-r"},
      {"text/plain; charset*=utf-8''koi8%2dr", "koi8-r"},
      {"text/plain; charset*=koi8-r", "koi8-r"},  // no charset and language quotes
      {"text/plain;\r\n charset*0*=us-ascii''koi;\r\n charset*1*=8%2Dr", "koi8-r"},
      {"text/plain; charset*1=\"8-r\"; charset*0=\"koi\"", "koi8-r"},
      {"text/plain; charset=utf-8; charset*=''koi8-r", "koi8-r"},
      {"text/plain; charset*0*=''koi8-r; charset=utf-8", "koi8-r"},
      {"text/plain; charset*=''; charset=koi8-r", "koi8-r"},  // an empty extended value
      {"text/plain; charset*1*=koi8-r", std::nullopt},        // no first segment
      {"text/plain; name*=utf-8''x", std::nullopt},
      {"text/plain; format; charset=koi8-r", "koi8-r"},  // a parameter without "="
  };
  for (const auto& c : cases) {
    const MimePart part =
        MimePart::parse(QByteArray("Content-Type: ") + c.content_type + "\r\n\r\nx");
    EXPECT_EQ(part.charset(), c.charset) << c.content_type;
  }
  EXPECT_EQ(decode(message("Content-Type: text/plain; charset*=us-ascii'en'koi8-r\n",
                           "\xf0\xd2\xc9\xd7\xc5\xd4"))
                .body,
            "Привет");
}

// Quoted-printable: white space at the end of an encoded line, or of the content, is
// transport padding (RFC 2045 6.7); so is white space after the "=" of a soft line break.
TEST(MimePart, QuotedPrintableDropsTrailingWhiteSpace) {
  struct Case {
    const char* encoded;
    QByteArray decoded;
  };
  const Case cases[] = {
      {"trailing  \r\nnext", "trailing\r\nnext"},
      {"tab\t \nnext", "tab\nnext"},
      {" \t\r\n", "\r\n"},
      {"at the end \t", "at the end"},
      {"inner  space\r\n", "inner  space\r\n"},
      {"kept=20\r\nkept=09 \r\n", "kept \r\nkept\t\r\n"},  // encoded white space is content
      {"before a soft break  =\r\n!", "before a soft break  !"},
      {"soft= \t\r\nbreak", "softbreak"},
      {"soft=  \nbreak", "softbreak"},
      {"soft=\t", "soft"},
      {"lone \rCR", "lone \rCR"},  // not a line break
  };
  for (const auto& c : cases) EXPECT_EQ(decode_quoted_printable(c.encoded), c.decoded) << c.encoded;
}

// A uuencoded line's length character may promise up to 63 bytes; a line gives no more than
// its characters carry, so the decoded content is never larger than the encoded one. Only the
// trailing spaces (zero sextets) that transit stripped from a line's last group of four come
// back, as zero bytes.
TEST(MimePart, UudecodingGivesNoMoreThanTheLinesCarry) {
  struct Case {
    const char* encoded;
    QByteArray decoded;
  };
  const Case cases[] = {
      {"begin 644 x\n_\nend\n", ""},         // promises 63, carries nothing
      {"begin 644 x\n_86)C\nend\n", "abc"},  // promises 63, carries 3
      {"begin 644 x\n$86)C\nend\n", "abc"},  // promises 4, carries 3
      {"begin 644 x\nM86)\nend\n", "ab"},    // three characters carry two bytes
      {"begin 644 x\n\"86)C\nend\n", "ab"},  // a smaller promise still cuts the line short
      {"begin 644 x\r\n#86)C\r\n`\r\nend\r\n", "abc"},
      // Trailing spaces stripped: "ab\0" was "86( ", "a\0\0" was "80  ", "`\0\0" was "8   ".
      {"begin 644 x\n#86(\nend\n", QByteArray("ab\0", 3)},
      {"begin 644 x\n#80\nend\n", QByteArray("a\0\0", 3)},
      {"begin 644 x\n#8\nend\n", QByteArray("`\0\0", 3)},
      {"begin 644 x\n&86)C86(\n`\nend\n", QByteArray("abcab\0", 6)},
      {"begin 644 x\n!80\nend\n", "a"},  // one byte: its padding characters carry nothing
  };
  for (const auto& c : cases) EXPECT_EQ(decode_uuencode(c.encoded), c.decoded) << c.encoded;

  QByteArray bomb = "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 x\r\n";
  for (int i = 0; i < 10000; ++i) bomb += "_\r\n";
  bomb += "M\r\n";  // no "end": read to the end of the content
  EXPECT_LE(MimePart::parse(bomb).decoded_content().size(), bomb.size());
  EXPECT_LE(decode(bomb).body.size(), bomb.size());
}

namespace {

// `text` as a plain text part inside `depth` levels of `wrap(inner, level)`.
template <typename Wrap>
QByteArray nested(int depth, const QByteArray& text, Wrap wrap) {
  QByteArray m = "Content-Type: text/plain\r\n\r\n" + text;
  for (int level = depth; level > 0; --level) m = wrap(m, QByteArray::number(level));
  return m;
}

QByteArray in_multipart(const QByteArray& inner, const QByteArray& level) {
  return "Content-Type: multipart/mixed; boundary=b" + level + "\r\n\r\n--b" + level + "\r\n" +
         inner + "\r\n--b" + level + "--\r\n";
}

QByteArray in_message(const QByteArray& inner, const QByteArray&) {
  return "Content-Type: message/rfc822\r\n\r\n" + inner;
}

QByteArray in_quoted_printable_message(const QByteArray& inner, const QByteArray&) {
  return "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
         inner;
}

// The bytes of enclosed messages that were decoded into copies of their own: the bodies of the
// messages inside message/rfc822 parts with a transfer encoding.
qsizetype decoded_copies(const MimePart& part) {
  qsizetype total = 0;
  for (const MimePart& child : part.children()) {
    if (part.content_type() == "message/rfc822" && part.header("content-transfer-encoding"))
      total += child.raw_body().size();
    total += decoded_copies(child);
  }
  return total;
}

}  // namespace

// However deep the nesting, every part's body is a view of the message's own bytes.
TEST(MimePart, NestedPartsShareTheMessageBytes) {
  struct Case {
    const char* what;
    QByteArray raw;
  };
  const Case cases[] = {
      {"64 multipart levels", nested(64, "deep text", in_multipart)},
      {"64 enclosed messages", nested(64, "deep text", in_message)},
      {"a digest", "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\n" +
                       nested(3, "deep text", in_message) + "\r\n--d--\r\n"},
  };
  for (const auto& c : cases) {
    const QByteArrayView raw(c.raw);
    int parts = 0, copied = 0;
    MimePart::parse(c.raw).visit_preorder([&](const MimePart& part) {
      ++parts;
      const QByteArrayView body = part.raw_body();
      const bool inside =
          body.data() >= raw.data() && body.data() + body.size() <= raw.data() + raw.size();
      if (!inside) ++copied;
    });
    EXPECT_EQ(copied, 0) << c.what << ": parts with bytes of their own, out of " << parts;
    EXPECT_GT(parts, 3) << c.what;
    EXPECT_EQ(decode(c.raw).body, "deep text") << c.what;
  }
}

// Enclosed messages with a transfer encoding are decoded into copies, which together stay
// within the message's size: a chain of them is opened only as far as that allows.
TEST(MimePart, DecodedEnclosedMessagesStayWithinTheMessageSize) {
  const QByteArray chain = nested(64, QByteArray(2000, 'x'), in_quoted_printable_message);
  EXPECT_LE(decoded_copies(MimePart::parse(chain)), chain.size());

  const QByteArray inner = "Subject: inner\r\n\r\nforwarded text\r\n";
  const QByteArray base64_once =
      message("Content-Type: multipart/mixed; boundary=b\n",
              "--b\nContent-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n" +
                  inner.toBase64() + "\n--b--\n");
  EXPECT_EQ(decode(base64_once).body, "forwarded text");
}

// Every seed and every input that once crashed the fuzzer decodes without harm.
TEST(DecodeMessage, FuzzCorpusAndRegressionsDecode) {
  int files = 0;
  for (const char* folder : {"corpus/message_decoding", "regressions/message_decoding"}) {
    const QDir dir(QStringLiteral(CORVANTIS_FUZZ_DIR "/") + folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      ++files;
      decode(f.readAll());
    }
  }
  EXPECT_GT(files, 0);
}
