// The reply message as it goes to the SMTP server, and read back as a check would read it.
#include "MessageDecoding.h"
#include "MimePart.h"
#include "ReplyMessage.h"

#include <gtest/gtest.h>

TEST(ReplyMessage, SubjectGetsReOnce) {
  const struct {
    const char* original;
    const char* reply;
  } cases[] = {
      {"Lunch", "Re: Lunch"},
      {"Re: Lunch", "Re: Lunch"},
      {"RE:Lunch", "RE:Lunch"},
      {"rE: x", "rE: x"},
      {"", "Re: "},
      {"Fwd: Re: x", "Re: Fwd: Re: x"},
      {" re: x", "Re:  re: x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplyMessage::reply_subject(QString::fromUtf8(c.original)), c.reply) << c.original;
}

TEST(ReplyMessage, AnAsciiReplyByteForByte) {
  const ReplyMessage reply{"me@x.test", "  you@y.test ", "Re: Lunch", "<m1@y.test>",
                           "\n  Yes.\r\nSee you\nat one\rsharp\n\n"};
  EXPECT_EQ(reply.build("BOUNDARY"),
            QByteArray("Content-Type: multipart/mixed; boundary=\"BOUNDARY\"\r\n"
                       "MIME-Version: 1.0\r\n"
                       "From: me@x.test\r\n"
                       "To: you@y.test\r\n"
                       "Subject: Re: Lunch\r\n"
                       "In-Reply-To: <m1@y.test>\r\n"
                       "References: <m1@y.test>\r\n"
                       "\r\n"
                       "--BOUNDARY\r\n"
                       "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
                       "MIME-Version: 1.0\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n"
                       "\r\n"
                       "Yes.\r\nSee you\r\nat one\r\nsharp\r\n"
                       "--BOUNDARY--\r\n"));
  // Without a Message-ID there are no threading fields.
  const QByteArray bare = ReplyMessage{"me@x.test", "you@y.test", "Re: x", "", "t"}.build("B");
  EXPECT_FALSE(bare.contains("In-Reply-To")) << bare.constData();
  EXPECT_FALSE(bare.contains("References"));
  for (const char* absent : {"Date:", "Message-ID:", "Cc:", "Bcc:"})
    EXPECT_FALSE(bare.contains(absent)) << absent;
}

TEST(ReplyMessage, HeaderValuesAsEncodedWords) {
  const struct {
    QString value;
    QByteArray written;
  } cases[] = {
      {"plain ASCII, with\ttab", "plain ASCII, with\ttab"},
      {"Ein schöner Tag", "=?utf-8?q?Ein_sch=C3=B6ner_Tag?="},  // Q is shorter
      {"Привет", "=?utf-8?b?0J/RgNC40LLQtdGC?="},               // B is shorter
      {"line\r\nbreak", "=?utf-8?q?line=0D=0Abreak?="},         // never a raw line break
      {"ctl\x01", "=?utf-8?q?ctl=01?="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplyMessage::header_value(c.value), c.written) << c.value.toStdString();

  // In an address field the address itself stays as written.
  const struct {
    QString value;
    QByteArray written;
  } addresses[] = {
      {"Ann <a@b.test>", "Ann <a@b.test>"},
      {"Jörg  <j@b.test>", "=?utf-8?b?SsO2cmc=?= <j@b.test>"},
      {"Herr Günther Schmidt <g@b.test>", "=?utf-8?q?Herr_G=C3=BCnther_Schmidt?= <g@b.test>"},
      {"jörg@b.test", "=?utf-8?b?asO2cmdAYi50ZXN0?="},  // no name to set apart
      {"Jörg <jö@b.test>", "=?utf-8?b?SsO2cmcgPGrDtkBiLnRlc3Q+?="},
      {"<jö@b.test>", "=?utf-8?b?PGrDtkBiLnRlc3Q+?="},
  };
  for (const auto& c : addresses)
    EXPECT_EQ(ReplyMessage::address_header_value(c.value), c.written) << c.value.toStdString();
}

// What a check reads back from a reply: the subject, the text, the threading field.
TEST(ReplyMessage, ReadsBackAsWritten) {
  const QString text = QStringLiteral("Ja, gerne — bis später!\n") + QString(60, QChar(0x00e9));
  const ReplyMessage reply{"me@x.test", "Jörg <j@y.test>", "Re: Grüße\r\n aus Köln", "<m@y>", text};
  const QByteArray raw = reply.build();
  for (const QByteArray& line : raw.split('\n'))
    EXPECT_LE(line.size(), 79) << "78 and the CR: " << line.constData();
  const DecodedMessage d = decode_message(raw, "me@x.test", "1");
  EXPECT_EQ(d.subject, "Re: Grüße aus Köln") << "a folded subject is unfolded";
  EXPECT_EQ(d.body, text);
  const MimePart part = MimePart::parse(raw);
  EXPECT_EQ(part.header("In-Reply-To"), QByteArray("<m@y>"));
  EXPECT_EQ(part.header("To"), QByteArray("=?utf-8?b?SsO2cmc=?= <j@y.test>"));
}

TEST(ReplyMessage, LineBreaksInAddressesOrTheMessageIdAreRefused) {
  const struct {
    ReplyMessage reply;
    const char* error;
  } cases[] = {
      {{"me@x\r\nBcc: evil@z", "you@y", "s", "", "t"}, "the sender's address holds a line break"},
      {{"me@x", "you@y\nBcc: evil@z", "s", "", "t"}, "the recipient's address holds a line break"},
      {{"me@x", "you@y", "s", "<a@b>\r\nBcc: evil@z", "t"},
       "the original message's Message-ID holds a line break"},
  };
  for (const auto& c : cases) {
    try {
      c.reply.build();
      ADD_FAILURE() << c.error;
    } catch (const ReplyMessageError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // Folding in a Message-ID is no line break of its own.
  const ReplyMessage folded{"me@x", "you@y", "s", "\r\n <a@b>", "t"};
  EXPECT_TRUE(folded.build("B").contains("In-Reply-To:  <a@b>\r\n"));
}

TEST(ReplyMessage, TheBoundaryNeverOccursInTheBody) {
  for (int i = 0; i < 50; ++i) {
    const QByteArray raw = ReplyMessage{"me@x", "you@y", "s", "", "text"}.build();
    const qsizetype at = raw.indexOf("boundary=\"") + 10;
    const QByteArray boundary = raw.mid(at, raw.indexOf('"', at) - at);
    ASSERT_GE(boundary.size(), 20);
    EXPECT_EQ(raw.count("--" + boundary), 2);
  }
  // A boundary asked for that the text holds is replaced.
  const QByteArray raw = ReplyMessage{"me@x", "you@y", "s", "", "a BOUNDARY b"}.build("BOUNDARY");
  EXPECT_FALSE(raw.contains("boundary=\"BOUNDARY\""));
}
