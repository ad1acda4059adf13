// SPDX-License-Identifier: GPL-3.0-or-later
// The SMTP reply reader and the envelope and DATA forms, on raw bytes.
#include "SmtpSession.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

// Feeds hand-written SMTP bytes to the reply reader and checks which replies come out and which
// input is refused. In the reader tests feed() takes the bytes, next() hands over the finished
// replies one at a time, and a broken reply raises SmtpProtocolError. Some replies go on to
// describe() and SmtpSession::extensions_of(). The last two tests call SmtpSession's functions for
// envelope addresses and the DATA block directly, with no connection.
struct ReplyCase {
  const char* name;
  QByteArray bytes;
  QList<int> codes;  // the replies read whole
  QList<QList<QByteArray>> lines;
  const char* error;  // a protocol error after those replies, or null
};

TEST(SmtpReplyReader, SplitsRepliesAndRefusesBrokenOnes) {
  const QByteArray long_line = "250 " + QByteArray(SmtpReplyReader::MAX_LINE, 'x') + "\r\n";
  // Each line has 60,006 bytes, within the line limit, but 20 of them make 1,200,120, past the 1
  // MiB (1,048,576) allowed for a whole reply.
  const QByteArray many_lines =
      QByteArray("250-").append(QByteArray(60000, 'y')).append("\r\n").repeated(20);
  // A hyphen after the code means more lines follow; a space, or nothing, marks the last one.
  // "250-a\r\n250 b" gives neither a reply nor an error, because its last line has not ended yet.
  const std::vector<ReplyCase> cases = {
      {"one line", "220 ready\r\n", {220}, {{"ready"}}, nullptr},
      {"bare code", "250\r\n", {250}, {{""}}, nullptr},
      {"lines",
       "250-mx.test\r\n250-SIZE 100\r\n250 AUTH PLAIN\r\n",
       {250},
       {{"mx.test", "SIZE 100", "AUTH PLAIN"}},
       nullptr},
      {"two replies", "250 ok\r\n354 go\r\n", {250, 354}, {{"ok"}, {"go"}}, nullptr},
      {"bare LF", "250-a\n250 b\n", {250}, {{"a", "b"}}, nullptr},
      {"incomplete", "250-a\r\n250 b", {}, {}, nullptr},
      {"no code", "hello\r\n", {}, {}, "three-digit"},
      {"short code", "25 x\r\n", {}, {}, "three-digit"},
      {"bad separator", "250:x\r\n", {}, {}, "three-digit"},
      {"codes differ", "250-a\r\n550 b\r\n", {}, {}, "different codes"},
      {"after a good reply", "221 bye\r\nnonsense\r\n", {221}, {{"bye"}}, "three-digit"},
      {"long line", long_line, {}, {}, "longer than 64 KiB"},
      {"endless line",
       "250 " + QByteArray(SmtpReplyReader::MAX_LINE + 10, 'x'),
       {},
       {},
       "longer than 64 KiB"},
      {"endless reply", many_lines, {}, {}, "longer than 1 MiB"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fed whole and byte by byte: replies must not depend on how the bytes arrive.
    for (const bool bytewise : {false, true}) {
      SmtpReplyReader reader;
      QList<int> codes;
      QList<QList<QByteArray>> lines;
      QString error;
      try {
        if (bytewise) {
          for (char ch : c.bytes) {
            reader.feed(QByteArrayView(&ch, 1));
            while (auto r = reader.next()) codes << r->code, lines << r->lines;
          }
        } else {
          reader.feed(c.bytes);
          while (auto r = reader.next()) codes << r->code, lines << r->lines;
        }
      } catch (const SmtpProtocolError& e) {
        // The exception ends this pass, but replies already taken stay in the lists: "221 bye"
        // must be there although "nonsense" after it fails.
        error = QString::fromUtf8(e.what());
      }
      EXPECT_EQ(codes, c.codes);
      EXPECT_EQ(lines, c.lines);
      if (c.error)
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
      else
        EXPECT_EQ(error, QString());
    }
  }
}

// Every seed and every input that once troubled the fuzzer reads without harm, whole.
TEST(SmtpReplyReader, FuzzCorpusAndRegressionsRead) {
  // Counted so that the test fails, rather than passes with nothing read, when both folders are
  // empty or missing.
  int files = 0;
  for (const char* folder : {"corpus/smtp_replies", "regressions/smtp_replies"}) {
    const QDir dir(QStringLiteral(CORVANTIS_FUZZ_DIR "/") + folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      ++files;
      SmtpReplyReader reader;
      reader.feed(f.readAll().mid(1));  // the first byte is the fuzzer's piece size
      // A protocol error is an accepted outcome; an exception of another type fails the test.
      // extensions_of() gets each reply, so it must cope with ones that do not answer EHLO.
      try {
        while (auto reply = reader.next()) SmtpSession::extensions_of(*reply);
      } catch (const SmtpProtocolError&) {
      }
    }
  }
  EXPECT_GT(files, 0);
}

TEST(SmtpReplyReader, DescribesARefusalReadably) {
  SmtpReplyReader reader;
  reader.feed("550-5.1.1 no such\r\n550 user \x1b[31m\xc3\xa9\r\n");
  // The code appears once and the lines are joined by a space. ESC becomes one question mark, and
  // the two UTF-8 bytes of the accented letter become two.
  EXPECT_EQ(reader.next()->describe(), "550 5.1.1 no such user ?[31m??");
  // A dialog shows it: a long reply is cut.
  reader.feed("550 " + QByteArray(5000, 'x') + "\r\n");
  const QString cut = reader.next()->describe();
  EXPECT_EQ(cut.size(), SmtpReply::MAX_DESCRIPTION + 3);
  EXPECT_TRUE(cut.startsWith("550 xxx") && cut.endsWith("x...")) << cut;
}

TEST(SmtpSession, ExtensionsOfAnEhloReply) {
  SmtpReplyReader reader;
  reader.feed(
      "250-mx.test greets you\r\n250-starttls\r\n250-SIZE 1000\r\n250-AUTH PLAIN login\r\n"
      "250-AUTH=CRAM-MD5\r\n250 8BITMIME\r\n");
  const QHash<QByteArray, QByteArray> extensions = SmtpSession::extensions_of(*reader.next());
  // The greeting line is left out, and keywords and AUTH mechanisms come out in capitals. The
  // older "AUTH=" spelling adds to the same entry, so CRAM-MD5 follows PLAIN and LOGIN.
  const QHash<QByteArray, QByteArray> expected = {
      {"STARTTLS", ""}, {"SIZE", "1000"}, {"AUTH", "PLAIN LOGIN CRAM-MD5"}, {"8BITMIME", ""}};
  EXPECT_EQ(extensions, expected);
}

TEST(SmtpSession, EnvelopeAddresses) {
  const std::vector<std::pair<QString, QByteArray>> good = {
      {"a@b.test", "a@b.test"},          {"  a@b.test ", "a@b.test"},
      {"Anna B <a@b.test>", "a@b.test"}, {"\"B, Anna\" <a@b.test> (work)", "a@b.test"},
      {"(Unknown)", "(Unknown)"},  // not an address: the server refuses it
  };
  for (const auto& [entry, address] : good)
    EXPECT_EQ(SmtpSession::envelope_address(entry), address);

  // SMTP puts the address between angle brackets on a command line, where a stray bracket could
  // add parameters and a line break could start another command. The check covers the whole entry:
  // a tab after "Ann", outside the brackets, is enough to refuse it.
  const std::vector<std::pair<QString, const char*>> bad = {
      {"", "empty"},
      {"<>", "angle bracket"},  // the null sender is no address to send to
      {"a@b.test> SIZE=1", "angle bracket"},
      {"a@b.test\r\nRCPT TO:<x@y>", "control character"},
      {"Ann\t<a@b.test>", "control character"},
      {"Anna <a@b.test\nDATA>", "control character"},
      {QString::fromUtf8("j\xc3\xb8rn@b.test"), "beyond ASCII"},
      {QString::fromUtf8("J\xc3\xb8rn <j@b.test"), "beyond ASCII"},  // no closing bracket
  };
  for (const auto& [entry, reason] : bad) {
    try {
      SmtpSession::envelope_address(entry);
      ADD_FAILURE() << "accepted: " << entry.toStdString();
    } catch (const SmtpError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(reason))) << e.what();
    }
  }
}

// A line holding just a dot ends SMTP data, and the receiver strips one dot from other lines that
// start with one. So "x\n.\ny" must go out as the lines x, two dots and y, then the closing dot.
// An empty message gives the closing line alone, with no blank line before it.
TEST(SmtpSession, DataBlockEndsEveryLineInCrlfAndDoublesLeadingDots) {
  const std::vector<std::pair<QByteArray, QByteArray>> cases = {
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"a\r\nb", "a\r\nb\r\n.\r\n"},
      {"a\nb\rc\r\n", "a\r\nb\r\nc\r\n.\r\n"},
      // A bare LF, CR or CRLF before a lone dot would otherwise end the data early.
      {"x\n.\ny", "x\r\n..\r\ny\r\n.\r\n"},
      {"x\r.\rz", "x\r\n..\r\nz\r\n.\r\n"},
      {".top\r\n..two\r\n", "..top\r\n...two\r\n.\r\n"},
      {"a.b\r\n", "a.b\r\n.\r\n"},
      {"\r\n\r\n", "\r\n\r\n.\r\n"},
      {"", ".\r\n"},
  };
  for (const auto& [message, data] : cases) EXPECT_EQ(SmtpSession::data_block(message), data);
}

}  // namespace
