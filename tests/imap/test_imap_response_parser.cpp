// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImapResponseParser.h"
#include "ImapSession.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

// "* SEARCH 1 2 ... n": the SEARCH answer of a folder of n messages.
QByteArray search_line(quint32 n) {
  QByteArray line = "* SEARCH";
  line.reserve(qsizetype(n) * 8 + 16);
  for (quint32 i = 1; i <= n; ++i) line += ' ' + QByteArray::number(i);
  return line;
}

// Every response of `bytes` fed in pieces of `piece` bytes, as text to compare.
QStringList responses(const QByteArray& bytes, qsizetype piece) {
  ImapResponseParser parser;
  QStringList out;
  for (qsizetype pos = 0; pos < bytes.size(); pos += piece) {
    parser.feed(bytes.mid(pos, piece));
    while (auto r = parser.next()) {
      QString text = QString::fromLatin1(r->tag + '|' + r->line);
      for (std::size_t i = 0; i < r->literals.size(); ++i)
        text += QStringLiteral("|%1:").arg(r->literal_positions[i]) +
                QString::fromLatin1(r->literals[i]);
      out << text;
    }
  }
  EXPECT_EQ(parser.buffered(), 0) << "piece size " << piece;
  return out;
}

}  // namespace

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
  ImapResponseParser parser({.max_line = 1000, .max_bytes = 100});
  parser.feed("* 1 FETCH (BODY[] {10}\r\n12345");
  EXPECT_FALSE(parser.next());
  parser.feed("67890)\r\n");
  EXPECT_EQ(parser.next()->body_item(), QByteArray("1234567890"));
  parser.feed("* 2 FETCH (BODY[] {101}\r\n");
  EXPECT_THROW(parser.next(), ImapProtocolError);
  parser.feed(QByteArray(101, 'x') + ")\r\n");  // refused for good, however it goes on
  EXPECT_THROW(parser.next(), ImapProtocolError);

  ImapResponseParser lines({.max_line = 10, .max_bytes = 100});
  lines.feed("* OK a very long line without end");
  EXPECT_THROW(lines.next(), ImapProtocolError);
}

// The limits of one response, each refusal with its text: a server streaming "{0}" pieces or
// literals without end, or announcing more than one response may hold, is refused before it
// costs more; an answer just within every limit is read, in whatever pieces.
TEST(ImapResponseParser, ResponsesBeyondTheirLimitsAreRefused) {
  const ImapResponseLimits small{.max_line = 1000, .max_bytes = 1000, .max_literals = 3};
  const struct {
    const char* what;
    ImapResponseLimits limits;
    QByteArray bytes;
    QString outcome;
  } cases[] = {
      {"\"{0}\" pieces up to the default literal limit",
       {},
       "* OK {0}\r\n" + QByteArray(" {0}\r\n").repeated(9999) + " done\r\n",
       "read 10000 literals"},
      {"\"{0}\" pieces streamed beyond it",
       {},
       "* OK {0}\r\n" + QByteArray(" {0}\r\n").repeated(10000),
       "the server sent more than 10000 literals in one response"},
      {"a literal beyond the default size of a response",
       {},
       "* 1 FETCH (BODY[] {268435457}\r\n",
       "the server sent a response of more than 256 MB"},
      {"literals within every limit", small,
       "* 1 FETCH (A {500}\r\n" + QByteArray(500, 'x') + " B {400}\r\n" + QByteArray(400, 'y') +
           " C {0}\r\n)\r\n",
       "read 3 literals"},
      {"more literals than allowed", small,
       "* 1 FETCH (A {0}\r\n B {0}\r\n C {0}\r\n D {0}\r\n)\r\n",
       "the server sent more than 3 literals in one response"},
      {"literals adding up beyond the size", small,
       "* 1 FETCH (A {600}\r\n" + QByteArray(600, 'x') + " B {600}\r\n",
       "the server sent a response of more than 1000 bytes"},
      {"the line after a literal beyond the size", small,
       "* 1 FETCH (A {900}\r\n" + QByteArray(900, 'x') + QByteArray(200, ' ') + ")\r\n",
       "the server sent a response of more than 1000 bytes"},
  };
  for (const auto& c : cases)
    for (const qsizetype piece : {c.bytes.size(), qsizetype(7)}) {
      ImapResponseParser parser(c.limits);
      QString outcome;
      try {
        for (qsizetype pos = 0; pos < c.bytes.size(); pos += piece) {
          parser.feed(c.bytes.mid(pos, piece));
          while (auto r = parser.next())
            outcome = QStringLiteral("read %1 literals").arg(r->literals.size());
        }
      } catch (const ImapProtocolError& e) {
        outcome = QString::fromUtf8(e.what());
      }
      EXPECT_EQ(outcome, c.outcome) << c.what << ", piece size " << piece;
    }
}

// What arrives of a literal goes into the response at once: the parser keeps no bytes beyond
// the response it builds, however many pieces a large message takes.
TEST(ImapResponseParser, LiteralBytesAreTakenAsTheyArrive) {
  const QByteArray body = QByteArray("0123456789abcdef").repeated(4096);
  ImapResponseParser parser;
  parser.feed("* 7 FETCH (BODY[] {65536}\r\n");
  for (qsizetype pos = 0; pos < body.size(); pos += 1000) {
    parser.feed(body.mid(pos, 1000));
    EXPECT_FALSE(parser.next());
    EXPECT_EQ(parser.buffered(), 0) << "after " << pos + 1000 << " bytes";
  }
  parser.feed(")\r\n* 8 FETCH");
  const auto r = parser.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body_item(), body);
  EXPECT_EQ(parser.buffered(), 9) << "the next response's start stays";
}

// The parser keeps its place between pieces (a line end, a CR before its LF, a literal's size
// and its bytes may each arrive apart); every piece size gives what the whole input gives,
// whether a long line comes first in its buffer or after other responses.
TEST(ImapResponseParser, PiecesOfAnySizeGiveTheSameResponses) {
  const QByteArray fetch = "* 3 FETCH (BODY[] {5}\r\nab\r\nc FLAGS (\\Seen) BODY[1] {0}\r\n)\r\n";
  const QByteArray search = search_line(30000);
  const struct {
    QByteArray bytes;
    QStringList expected;
  } cases[] = {
      {"* OK [CAPABILITY IMAP4rev1] ready\r\n" + fetch + "* 12 EXISTS\r\n" + search +
           "\r\nA1 OK done\n+ \r\n",
       {"*|* OK [CAPABILITY IMAP4rev1] ready",
        "*|* 3 FETCH (BODY[] {5} FLAGS (\\Seen) BODY[1] {0})|21:ab\r\nc|47:", "*|* 12 EXISTS",
        "*|" + search, "A1|A1 OK done", "+|+ "}},
      {search + "\r\n" + search + "\r\nA2 OK\r\n" + fetch,
       {"*|" + search, "*|" + search, "A2|A2 OK",
        "*|* 3 FETCH (BODY[] {5} FLAGS (\\Seen) BODY[1] {0})|21:ab\r\nc|47:"}},
  };
  for (const auto& c : cases)
    for (const qsizetype piece : {c.bytes.size(), qsizetype(1), qsizetype(2), qsizetype(3),
                                  qsizetype(7), qsizetype(16384), qsizetype(100000)})
      EXPECT_EQ(responses(c.bytes, piece), c.expected) << "piece size " << piece;
}

// A folder's SEARCH answer fits the line limit for its announced size; a longer one does not.
// Several million messages fit under the hard ceiling; no announcement lifts it.
TEST(ImapResponseParser, LineLimitFollowsTheFolderSize) {
  for (const quint32 n : {9u, 10u, 170000u, 1000000u}) {
    ImapResponseParser parser;
    parser.set_search_max_line(ImapResponseParser::max_line_for_folder(n));
    const QByteArray line = search_line(n);
    parser.feed(line + "\r\n");
    const auto response = parser.next();
    ASSERT_TRUE(response) << n;
    EXPECT_EQ(response->line.size(), line.size()) << n;
  }
  ImapResponseParser small;
  small.set_search_max_line(ImapResponseParser::max_line_for_folder(100000));
  small.feed(search_line(1000000).left(3 << 20));  // no line end yet: refused before it
  EXPECT_THROW(small.next(), ImapProtocolError);

  // Only SEARCH answers get the folder's limit: a line of any other answer, which may carry
  // literals, keeps the plain one.
  for (const QByteArray& start : {QByteArray("* 1 FETCH (BODY[] "), QByteArray("* SEARCHX "),
                                  QByteArray("A1 OK "), QByteArray("* OK [ALERT] ")}) {
    ImapResponseParser other;
    other.set_search_max_line(ImapResponseParser::max_line_for_folder(1000000));
    other.feed(start + QByteArray(2 << 20, '1') + "\r\n");
    EXPECT_THROW(other.next(), ImapProtocolError) << start.constData();
  }

  EXPECT_EQ(ImapResponseParser::max_line_for_folder(0), ImapResponseParser::DEFAULT_MAX_LINE);
  EXPECT_LT(ImapResponseParser::max_line_for_folder(10000000), ImapResponseParser::HARD_MAX_LINE);
  EXPECT_EQ(ImapResponseParser::max_line_for_folder(4294967295u),
            ImapResponseParser::HARD_MAX_LINE);
  EXPECT_EQ(ImapResponseParser::max_line_for_folder(~quint64(0)),
            ImapResponseParser::HARD_MAX_LINE);
}

// SEARCH answers as a server sends them: numbers in the server's order, four bytes each;
// anything but an RFC 3501 nz-number fails, since the numbers go back in FETCH commands.
TEST(ImapResponseParser, SearchAnswersGiveMessageNumbers) {
  struct Case {
    QByteArray raw;
    std::optional<MessageNumbers> numbers;  // none: refused
  };
  const Case cases[] = {
      {"* SEARCH\r\n", MessageNumbers{}},
      {"* SEARCH 3 1 2\r\n", MessageNumbers{3, 1, 2}},
      {"* search 4294967295 7\r\n", MessageNumbers{4294967295u, 7}},
      {"* SEARCH  5\t6 \r\n", MessageNumbers{5, 6}},
      {"* SEARCH 1\r\n* 4 EXISTS\r\n* SEARCH 2\r\n", MessageNumbers{1, 2}},
      {"* SEARCH 1 0\r\n", std::nullopt},
      {"* SEARCH 07\r\n", std::nullopt},
      {"* SEARCH 4294967296\r\n", std::nullopt},
      {"* SEARCH 12345678901\r\n", std::nullopt},
      {"* SEARCH 2x\r\n", std::nullopt},
      {"* SEARCH -1\r\n", std::nullopt},
      {"* SEARCH +1\r\n", std::nullopt},
      {"* SEARCH 1 2)(BODY[]\r\n", std::nullopt},
      {"* SEARCH 2 3 (MODSEQ 917)\r\n", std::nullopt},
      {"* SEARCH 1\x01\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    ImapResponseParser parser;
    parser.feed(c.raw);
    ImapResult result;
    while (auto r = parser.next()) result.untagged.push_back(*r);
    if (c.numbers) {
      EXPECT_EQ(result.search_numbers(), *c.numbers) << c.raw.toStdString();
      continue;
    }
    try {
      result.search_numbers();
      ADD_FAILURE() << "took " << c.raw.toStdString();
    } catch (const ImapError& e) {
      EXPECT_NE(std::string(e.what()).find("which is not a message number"), std::string::npos)
          << e.what();
    }
  }
}

TEST(ImapResponseParser, BodyAsQuotedStringOrNil) {
  ImapResponseParser parser;
  parser.feed(
      "* 1 FETCH (BODY[] \"a \\\"q\\\"\")\r\n* 2 FETCH (BODY[] NIL)\r\n* 3 FETCH (FLAGS ())\r\n");
  EXPECT_EQ(parser.next()->body_item(), QByteArray("a \"q\""));
  EXPECT_EQ(parser.next()->body_item(), QByteArray());
  EXPECT_EQ(parser.next()->body_item(), std::nullopt);
}

// FETCH items read token by token: a string's content never passes for an item, a section
// may hold a list, and a response that cannot be read whole gives nothing.
TEST(ImapResponseParser, FetchItemsTokenByToken) {
  const struct {
    QByteArray bytes;
    QStringList items;  // "NAME=value", "NAME" for NIL
  } cases[] = {
      {"* 2 FETCH (UID 12 BODY[HEADER.FIELDS (MESSAGE-ID)] {7}\r\nM: <a>\n)\r\n",
       {"UID=12", "BODY[HEADER.FIELDS (MESSAGE-ID)]=M: <a>\n"}},
      {"* 2 fetch (body[header.fields (\"Message-ID\")] \"UID 5\" uid 7)\r\n",
       {"BODY[HEADER.FIELDS (\"MESSAGE-ID\")]=UID 5", "UID=7"}},
      {"* 3 FETCH (FLAGS (\\Seen \"a)\" {2}\r\n)() UID 9 BODY[]<0> NIL)\r\n",
       {"FLAGS=(\\Seen \"a)\" {2})", "UID=9", "BODY[]<0>"}},
      {"* 4 FETCH (UID 9 BODY[] {4}\r\nab\r\n)  \r\n", {"UID=9", "BODY[]=ab\r\n"}},
      {"* 4 FETCH (UID)\r\n", {}},           // no value
      {"* 4 FETCH (UID 9 \"open)\r\n", {}},  // unclosed string
      {"* 4 FETCH (UID 9) trailing\r\n", {}},
      {"* 4 FETCH (BODY[HEADER 9)\r\n", {}},  // unclosed section
      {"* 4 FETCH UID 9\r\n", {}},
      {"* SEARCH 1 2\r\n", {}},
      {"A1 OK FETCH (UID 9)\r\n", {}},
  };
  for (const auto& c : cases) {
    ImapResponseParser parser;
    parser.feed(c.bytes);
    const auto response = parser.next();
    ASSERT_TRUE(response) << c.bytes.constData();
    QStringList items;
    for (const auto& item : response->fetch_items())
      items << QString::fromLatin1(item.name) +
                   (item.value ? '=' + QString::fromLatin1(*item.value) : QString());
    EXPECT_EQ(items, c.items) << c.bytes.constData();
  }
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
      ImapResponseParser parser({.max_line = 1 << 12, .max_bytes = 1 << 16});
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
