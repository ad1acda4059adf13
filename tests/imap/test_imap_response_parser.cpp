#include "ImapResponseParser.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

TEST(ImapResponseParser, SplitsResponsesAndLiterals) {
  ImapResponseParser parser;
  parser.feed(
      "* OK [CAPABILITY IMAP4rev1] ready\r\n* 3 FETCH (BODY[] {5}\r\nab\r\nc)\r\nA1 OK [READ-ONLY] "
      "done\r\n+ go");
  auto r = parser.next();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->untagged());
  EXPECT_EQ(r->first_word(), "OK");
  EXPECT_EQ(r->code(), "CAPABILITY IMAP4rev1");
  r = parser.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first_word(), "3");
  EXPECT_EQ(r->second_word(), "FETCH");
  EXPECT_EQ(r->body_item(), QByteArray("ab\r\nc"));
  r = parser.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tag, "A1");
  EXPECT_EQ(r->code(), "READ-ONLY");
  EXPECT_EQ(r->text(), "[READ-ONLY] done");
  EXPECT_FALSE(parser.next()) << "a line without its end waits";
  parser.feed("\r\n");
  EXPECT_EQ(parser.next()->tag, "+");
}

TEST(ImapResponseParser, WaitsForWholeLiteralsAndRefusesHugeOnes) {
  ImapResponseParser parser(100, 1000);
  parser.feed("* 1 FETCH (BODY[] {10}\r\n12345");
  EXPECT_FALSE(parser.next());
  parser.feed("67890)\r\n");
  EXPECT_EQ(parser.next()->body_item(), QByteArray("1234567890"));
  parser.feed("* 2 FETCH (BODY[] {101}\r\n");
  EXPECT_THROW(parser.next(), ImapProtocolError);

  ImapResponseParser lines(100, 10);
  lines.feed("* OK a very long line without end");
  EXPECT_THROW(lines.next(), ImapProtocolError);
}

TEST(ImapResponseParser, BodyAsQuotedStringOrNil) {
  ImapResponseParser parser;
  parser.feed(
      "* 1 FETCH (BODY[] \"a \\\"q\\\"\")\r\n* 2 FETCH (BODY[] NIL)\r\n* 3 FETCH (FLAGS ())\r\n");
  EXPECT_EQ(parser.next()->body_item(), QByteArray("a \"q\""));
  EXPECT_EQ(parser.next()->body_item(), QByteArray());
  EXPECT_EQ(parser.next()->body_item(), std::nullopt);
}

// Every seed and every input that once troubled the fuzzer parses without harm, whole.
TEST(ImapResponseParser, FuzzCorpusAndRegressionsParse) {
  int files = 0;
  for (const char* folder : {"corpus/imap_responses", "regressions/imap_responses"}) {
    const QDir dir(QStringLiteral(CORVANTIS_FUZZ_DIR "/") + folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      ++files;
      ImapResponseParser parser(1 << 16, 1 << 12);
      parser.feed(f.readAll());
      try {
        while (parser.next()) {
        }
      } catch (const ImapProtocolError&) {
      }
    }
  }
  EXPECT_GT(files, 0);
}
