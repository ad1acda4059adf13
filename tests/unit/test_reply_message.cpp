// SPDX-License-Identifier: GPL-3.0-or-later
// The reply message as it goes to the SMTP server, and read back as a check would read it.
#include "HeaderField.h"
#include "MessageDecoding.h"
#include "MimePart.h"
#include "PlainTextPart.h"
#include "ReplyMessage.h"

#include <gtest/gtest.h>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// A fixed offset of 3600 seconds from UTC gives "+0100" in any time zone the tests run in, and the
// single-digit hour, minute and second (9:05:07) show whether the date is padded with zeros.
const QDateTime WHEN(QDate(2026, 12, 16), QTime(9, 5, 7), Qt::OffsetFromUTC, 3600);

// RFC 5322 unfolding: the line breaks before white space go, the white space stays.
QString unfold(QString value) {
  // The lookahead matches the blank without consuming it, so "a\r\n b" becomes "a b"; a CR LF with
  // no blank after it is left in place and makes a comparison fail.
  static const QRegularExpression folding(QStringLiteral("\r\n(?=[ \t])"));
  return value.replace(folding, QString());
}

// The message's header fields, each with its folded lines, without the final CRLF.
QList<QByteArray> header_fields(const QByteArray& raw) {
  QList<QByteArray> fields;
  // Splitting at LF leaves a CR at the end of each line but the last, whose CR LF was cut off with
  // the blank line; the loop at the end removes those CRs.
  for (const QByteArray& line : raw.left(raw.indexOf("\r\n\r\n")).split('\n')) {
    // A continuation line is joined to its field with a bare LF, so callers can still split a
    // field into its written lines or look for a fold with contains('\n').
    if (!fields.isEmpty() && (line.startsWith(' ') || line.startsWith('\t')))
      fields.last() += '\n' + line;
    else
      fields << line;
  }
  // From here on folds are bare LFs. A caller that wants to use unfold(), which looks for CR LF,
  // has to put the CRs back first.
  for (QByteArray& f : fields) f.replace('\r', "");
  return fields;
}

// Returns the first field of that name, with the name and colon still in front. The name must
// match in letter case and be followed by ": "; without a match the result is empty.
QByteArray field_named(const QByteArray& raw, const QByteArray& name) {
  for (const QByteArray& f : header_fields(raw))
    if (f.startsWith(name + ": ")) return f;
  return {};
}

// The CR is not counted, so the result compares directly with the limits of 78 and 998 octets,
// which leave out the CR LF. It works on raw messages as well as on fields with bare LFs.
qsizetype longest_line(const QByteArray& text) {
  qsizetype longest = 0;
  for (const QByteArray& line : text.split('\n'))
    longest = std::max(longest, line.size() - (line.endsWith('\r') ? 1 : 0));
  return longest;
}

// The bytes of one encoded word of ours, decoded on its own.
QByteArray word_bytes(const QRegularExpressionMatch& word) {
  // Expects a match whose first group is the encoding letter, "b" or "q", and whose second is the
  // encoded text.
  if (word.captured(1) == "b") return QByteArray::fromBase64(word.captured(2).toLatin1());
  // Q encoding is turned into percent-encoding: "sch=C3=B6n_er" becomes "sch%C3%B6n er". The
  // underscores go first, while an encoded one is still "=5F" and so is not taken for a space.
  QByteArray text = word.captured(2).toLatin1().replace('_', ' ');
  return QByteArray::fromPercentEncoding(text.replace('=', '%'));
}

bool valid_utf8(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold the
  // bytes back and wait for more input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The conversion runs when the result is assigned to a QString, so hasError() means something
  // only after this line.
  const QString text = decoder(bytes);
  return !decoder.hasError() && text.toUtf8() == bytes;
}

// The size counts UTF-16 units, and the last copy of the piece is cut to fit. The piece must not
// be empty, or the loop would never end.
QString repeated(const QString& piece, qsizetype size) {
  QString out;
  while (out.size() < size) out += piece;
  return out.left(size);
}

}  // namespace

// The prefix is recognised only at the very start, in any letter case and with or without a space
// after it. A "Re:" after "Fwd:" or after a leading blank therefore does not stop another from
// being added, and an empty subject becomes "Re: ".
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

// The boundary, date and Message-ID are all given, so nothing in the output varies and the whole
// message can be compared. The blanks around the recipient and the text are trimmed, and CR LF, a
// lone LF and a lone CR each come out as one CR LF.
TEST(ReplyMessage, AnAsciiReplyByteForByte) {
  const ReplyMessage reply{"me@x.test",
                           "  you@y.test ",
                           "Re: Lunch",
                           "<m1@y.test>",
                           "\n  Yes.\r\nSee you\nat one\rsharp\n\n",
                           WHEN,
                           "<r1@x.test>"};
  EXPECT_EQ(reply.build("BOUNDARY"),
            QByteArray("Content-Type: multipart/mixed; boundary=\"BOUNDARY\"\r\n"
                       "MIME-Version: 1.0\r\n"
                       "From: me@x.test\r\n"
                       "To: you@y.test\r\n"
                       "Subject: Re: Lunch\r\n"
                       "In-Reply-To: <m1@y.test>\r\n"
                       "References: <m1@y.test>\r\n"
                       "Date: Wed, 16 Dec 2026 09:05:07 +0100\r\n"
                       "Message-ID: <r1@x.test>\r\n"
                       "\r\n"
                       "--BOUNDARY\r\n"
                       "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
                       "MIME-Version: 1.0\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n"
                       "\r\n"
                       "Yes.\r\nSee you\r\nat one\r\nsharp\r\n"
                       "--BOUNDARY--\r\n"));
  // Without a Message-ID there are no threading fields: Date follows Subject.
  const QByteArray bare =
      ReplyMessage{"me@x.test", "you@y.test", "Re: x", "", "t", WHEN, "<r2@x.test>"}.build("B");
  // Searching for the lines as one run proves that nothing stands between Subject and Date, and
  // the empty line at its end proves that Message-ID closes the header.
  EXPECT_TRUE(
      bare.contains("\r\nSubject: Re: x\r\n"
                    "Date: Wed, 16 Dec 2026 09:05:07 +0100\r\n"
                    "Message-ID: <r2@x.test>\r\n\r\n"))
      << bare.constData();
  for (const char* absent : {"In-Reply-To", "References", "Cc:", "Bcc:"})
    EXPECT_FALSE(bare.contains(absent)) << absent;
}

TEST(ReplyMessage, HeaderValuesAsEncodedWords) {
  // The shorter encoding is used. "Ein schöner Tag" is 16 bytes: 20 characters in Q, 24 in base64.
  // "Привет" is 12 bytes: 36 in Q, 16 in base64. A tab alone does not force encoding, but other
  // control characters do.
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
    EXPECT_EQ(HeaderField::value(c.value), c.written) << c.value.toStdString();

  // In an address field the address itself stays as written.
  const struct {
    // Only the name before "<" is encoded, and the blanks between the two shrink to one space.
    // "Jörg" takes 8 characters in base64 and 9 in Q, hence "b". When the part in angle brackets
    // is itself beyond ASCII, the whole value is encoded as one.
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
    EXPECT_EQ(HeaderField::address_value(c.value), c.written) << c.value.toStdString();
}

// What a check reads back from a reply: the subject, the text, the threading field.
TEST(ReplyMessage, ReadsBackAsWritten) {
  // The 60 letters of the second line are 120 bytes in UTF-8, so the encoded body needs several
  // lines and the length check below has something to measure.
  const QString text = QStringLiteral("Ja, gerne — bis später!\n") + QString(60, QChar(0x00e9));
  const ReplyMessage reply{"me@x.test", "Jörg <j@y.test>", "Re: Grüße\r\n aus Köln", "<m@y>", text};
  const QByteArray raw = reply.build();
  for (const QByteArray& line : raw.split('\n'))
    EXPECT_LE(line.size(), 79) << "78 and the CR: " << line.constData();
  const DecodedMessage d = decode_message(raw, "me@x.test", "1");
  EXPECT_EQ(d.subject, "Re: Grüße aus Köln") << "a folded subject is unfolded";
  // The text was given with bare LFs but comes back with CR LF, the form in which it travels.
  EXPECT_EQ(d.body, QString(text).replace("\n", "\r\n"));
  const MimePart part = MimePart::parse(raw);
  EXPECT_EQ(part.header("In-Reply-To"), QByteArray("<m@y>"));
  // header() returns the field as written, with encoded words undecoded, so this shows that the
  // name was encoded and the address left alone.
  EXPECT_EQ(part.header("To"), QByteArray("=?utf-8?b?SsO2cmc=?= <j@y.test>"));
}

// A line break followed by text would start a header field of its own, here a Bcc. A bare LF is
// refused just as CR LF is, and the error says which of the values was at fault.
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
      // Reached only when build() did not throw; without it a value wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << c.error;
    } catch (const ReplyMessageError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // Folding in a Message-ID is no line break of its own.
  const ReplyMessage folded{"me@x", "you@y", "s", "\r\n <a@b>", "t"};
  // The break is removed and the blank after it kept, which is why two spaces follow the colon.
  EXPECT_TRUE(folded.build("B").contains("In-Reply-To:  <a@b>\r\n"));
}

TEST(ReplyMessage, TheBoundaryNeverOccursInTheBody) {
  for (int i = 0; i < 50; ++i) {
    const QByteArray raw = ReplyMessage{"me@x", "you@y", "s", "", "text"}.build();
    // 10 is the length of boundary=" with its quote, so `at` points to the first character of the
    // boundary itself.
    const qsizetype at = raw.indexOf("boundary=\"") + 10;
    const QByteArray boundary = raw.mid(at, raw.indexOf('"', at) - at);
    // Stops the test on an empty or very short boundary, for which the count below would mean
    // little.
    ASSERT_GE(boundary.size(), 20);
    // The two are the opening delimiter and the closing one, which begins with the same
    // characters; a third would mean that the text holds it. The header names the boundary without
    // the dashes, so it is not counted.
    EXPECT_EQ(raw.count("--" + boundary), 2);
  }
  // A boundary asked for that the text holds is replaced.
  const QByteArray raw = ReplyMessage{"me@x", "you@y", "s", "", "a BOUNDARY b"}.build("BOUNDARY");
  // The text holds the word without leading dashes, and that is already enough for another
  // boundary to be chosen.
  EXPECT_FALSE(raw.contains("boundary=\"BOUNDARY\""));
}

// A long subject: folded at its spaces when it is plain ASCII that allows it, else encoded
// words of whole characters; every line within 78 octets, and a check reads the subject back.
TEST(ReplyMessage, LongSubjectsFoldAndReadBackWhole) {
  // The form each subject must take in the raw header: a single line, plain text folded at its
  // blanks, or encoded words.
  enum Form { ONE_LINE, FOLDED, ENCODED };
  const struct {
    const char* what;
    // The limit counts the field name: "Subject: " is 9 octets and "Re: " 4, so 65 more make
    // exactly 78. In the next case 63 and "end" make 79, one too many. 300 letters without a blank
    // offer no place to fold, so that subject is encoded although it is ASCII.
    QString subject;
    Form form;
  } cases[] = {
      {"78 octets stay one line", "Re: " + QString(65, 'x'), ONE_LINE},
      {"79 octets fold", "Re: " + repeated("word ", 63) + "end", FOLDED},
      {"5,000 ASCII characters", "Re: " + repeated("lorem ipsum\tdolor  sit amet, ", 4996), FOLDED},
      {"a run without spaces", "Re: see " + QString(300, 'x') + " and more", ENCODED},
      {"white space at the ends", "  Re: " + repeated("spaced words ", 200) + "  ", FOLDED},
      {"mostly ASCII", "Re: " + repeated("the plan for Friday ", 400) + "Grüße", ENCODED},
      {"two-, three- and four-byte characters",
       "Re: " + repeated(QString::fromUtf8("Привет 世界 😀 élan "), 2000), ENCODED},
      {"a line break", "Re: " + repeated("a\nb ", 200), ENCODED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray raw =
        ReplyMessage{"me@x.test", "you@y.test", c.subject, "<m@y>", "t", WHEN, "<r@x>"}.build();
    const QByteArray field = field_named(raw, "Subject");
    // Without this stop, a missing Subject field would make the checks below fail with misleading
    // messages.
    ASSERT_FALSE(field.isEmpty()) << raw.constData();
    EXPECT_LE(longest_line(raw.left(raw.indexOf("\r\n\r\n"))), 78) << field.constData();
    const DecodedMessage d = decode_message(raw, "me@x.test", "1");
    switch (c.form) {
      case ONE_LINE:
        // Equality with the whole field also proves that there is no fold, since a fold would show
        // up as an LF.
        EXPECT_EQ(field, "Subject: " + c.subject.toLatin1());
        EXPECT_EQ(d.subject, c.subject);
        break;
      case FOLDED:
        EXPECT_TRUE(field.contains('\n'));
        EXPECT_FALSE(field.contains("=?")) << field.constData();
        // header_fields() dropped the CRs, so they are put back for unfold(). Folding may only
        // insert breaks: double spaces, tabs and blanks at either end must survive unchanged.
        EXPECT_EQ(unfold(QString::fromLatin1(field).replace("\n", "\r\n")),
                  "Subject: " + c.subject);
        // A check keeps folding as the message has it and drops the blanks after the colon,
        // as of any field; unfolded, it is the subject.
        EXPECT_EQ(unfold(d.subject), QString(c.subject).remove(QRegularExpression("^[ \t]+")));
        break;
      case ENCODED: {
        // One word a line, each within RFC 2047's 75 characters and whole characters alone.
        static const QRegularExpression word(R"(^=\?utf-8\?([bq])\?([^?]*)\?=$)");
        // mid(9) skips "Subject: ", so the first line, like the others, holds nothing but its
        // encoded word.
        for (const QByteArray& line : field.mid(9).split('\n')) {
          // A continuation line starts with a blank, which trimmed() removes. The pattern is
          // anchored at both ends, so two words on one line or stray text beside a word would not
          // match.
          const QRegularExpressionMatch m = word.match(QString::fromLatin1(line.trimmed()));
          ASSERT_TRUE(m.hasMatch()) << line.constData();
          // On the first line the 78-octet limit checked above is the tighter one: after "Subject:
          // " it leaves 69 characters for the word.
          EXPECT_LE(line.trimmed().size(), 75);
          // Each word is decoded without its neighbours, so a character whose bytes were shared
          // between two words fails here even though the joined subject would read correctly.
          EXPECT_TRUE(valid_utf8(word_bytes(m))) << line.constData();
        }
        // A reader drops the white space between neighbouring encoded words, so the folds must add
        // no spaces to the subject. In the line break case the LF comes back too, as it travelled
        // inside a word.
        EXPECT_EQ(d.subject, c.subject);
        break;
      }
    }
  }
}

// Addresses and Message-IDs fold only at their spaces and are never encoded words: the
// reader's program must find them as written. One that cannot fit in 998 octets is refused.
TEST(ReplyMessage, LongAddressesFoldButAreNeverEncoded) {
  // Cutting at 150 can leave a blank at the end; trimmed() makes sure that exactly one space
  // separates the name from the address.
  const QString name = repeated("Annabel Lee of the Kingdom by the Sea ", 150).trimmed();
  const QString umlauts = repeated(QString::fromUtf8("Jörg Müller "), 150).trimmed();
  // 209 characters: too long for a 78-octet line, but with "In-Reply-To: " in front still only
  // 222, far below 998.
  const QString long_id = "<" + QString(200, 'i') + "@y.test>";
  const struct {
    const char* what;
    ReplyMessage reply;
    QByteArray field;
    // For the long address and the long Message-IDs this is the entire field, so it must stay on
    // the line of its field name and not be moved to a line below.
    QByteArray last_line;  // where the address stands, as written
  } cases[] = {
      {"an ASCII name", {"me@x", name + " <ann@y.test>", "s", "", "t"}, "To", "<ann@y.test>"},
      {"an encoded name", {"me@x", umlauts + " <j@y.test>", "s", "", "t"}, "To", " <j@y.test>"},
      {"a long address",
       {"me@x", QString(900, 'a') + "@y.test", "s", "", "t"},
       "To",
       "To: " + QByteArray(900, 'a') + "@y.test"},
      {"a long Message-ID",
       {"me@x", "you@y", "s", long_id, "t"},
       "In-Reply-To",
       "In-Reply-To: " + long_id.toLatin1()},
      {"the same in References",
       {"me@x", "you@y", "s", long_id, "t"},
       "References",
       "References: " + long_id.toLatin1()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray raw = c.reply.build();
    EXPECT_LE(longest_line(raw), 998);
    const QByteArray field = field_named(raw, c.field);
    EXPECT_TRUE(field.endsWith(c.last_line)) << field.constData();
    for (const QByteArray& line : field.split('\n'))
      if (line.size() > 78) {
        // In the two name cases the last line is short, so any line over 78 octets fails there;
        // only the unbreakable values may exceed it.
        EXPECT_EQ(line, c.last_line) << "only an unbreakable address is long";
      }
  }
  // A plain name folds at its spaces; unfolded, the field is as typed.
  const QByteArray to =
      field_named(ReplyMessage{"me@x", name + " <ann@y.test>", "s", "", "t"}.build(), "To");
  EXPECT_EQ(unfold(QString::fromLatin1(to).replace("\n", "\r\n")), "To: " + name + " <ann@y.test>");

  // Each value holds a run of over 998 characters without a space. "Ann <...>" could be folded
  // after the name, but the address alone is still too long, so it is refused as well.
  const struct {
    ReplyMessage reply;
    const char* error;
  } refused[] = {
      {{QString(1000, 'm') + "@x", "you@y", "s", "", "t"},
       "the sender's address is too long for one header line"},
      {{"me@x", QString(1000, 'a') + "@y", "s", "", "t"},
       "the recipient's address is too long for one header line"},
      {{"me@x", "Ann <" + QString(1000, 'a') + "@y>", "s", "", "t"},
       "the recipient's address is too long for one header line"},
      {{"me@x", "you@y", "s", "<" + QString(1000, 'i') + "@y>", "t"},
       "the original message's Message-ID is too long for one header line"},
  };
  for (const auto& c : refused) {
    try {
      c.reply.build();
      ADD_FAILURE() << c.error;
    } catch (const ReplyMessageError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// A Message-ID beyond ASCII is written as encoded words, as a short one is; a long one is
// folded into several, and reads back whole.
TEST(ReplyMessage, ALongMessageIdBeyondAsciiFoldsIntoEncodedWords) {
  // The value has 55 characters and would fit after "In-Reply-To: " as plain text. As one Q word
  // it needs at least 72 characters, which with the 13 of the field name is over 78, so it has to
  // be split.
  const QString id =
      QString::fromUtf8("<20240101.abcdef0123456789@mail.b\u00fccherstube-example.de>");
  const QByteArray raw = ReplyMessage{"me@x", "you@y", "s", id, "t"}.build();
  for (const QByteArray& name : {QByteArray("In-Reply-To"), QByteArray("References")}) {
    const QByteArray field = field_named(raw, name);
    EXPECT_TRUE(field.contains("\n ")) << "folded: " << field.constData();
    for (const QByteArray& line : field.split('\n')) EXPECT_LE(line.size(), 78) << line.constData();
    // The empty line appended makes the single field a complete header that MimePart can parse.
    // The name is asked for in lower case although it was written in mixed case, so the lookup
    // must ignore case.
    EXPECT_EQ(decode_mime(MimePart::parse(field + "\r\n\r\n").header(name.toLower())), id);
  }
}

// A text with a line over 998 octets travels as quoted-printable, lines of at most 76
// characters; a check reads the text back whole.
TEST(ReplyMessage, LongLinesGoQuotedPrintable) {
  // A line holds 76 characters including the "=" of a soft break, so 75 letters fit before it.
  // After 74 letters "=3D" would end at 77 and moves down whole. A blank before a real line end is
  // encoded, but one before a soft break may stay, because the "=" then ends the line.
  const struct {
    QByteArray text;
    QByteArray encoded;
  } cases[] = {
      {"a=b \r\nc\t", "a=3Db=20\r\nc=09"},
      {QByteArray(80, 'x'), QByteArray(75, 'x') + "=\r\n" + QByteArray(5, 'x')},
      {QByteArray(74, 'x') + "=", QByteArray(74, 'x') + "=\r\n=3D"},  // "=3D" is never split
      {QByteArray(74, 'x') + " y", QByteArray(74, 'x') + " =\r\ny"},
      {"bell\x07", "bell=07"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlainTextPart::quoted_printable(c.text), c.encoded) << c.text.constData();

  // 998 is still allowed as it is, and 999 is not, even when only a later line is that long. Text
  // beyond ASCII goes as base64 whatever the length of its lines.
  const struct {
    QString text;
    const char* encoding;
  } forms[] = {
      {QString(998, 'x'), "7bit"},
      {"short\n" + QString(999, 'x'), "quoted-printable"},
      {QString::fromUtf8("é") + QString(2000, 'x'), "base64"},
  };
  for (const auto& f : forms)
    EXPECT_TRUE(PlainTextPart::of(f.text).header.contains(
        QByteArray("Content-Transfer-Encoding: ") + f.encoding + "\r\n"))
        << f.encoding;

  // 1500 is 125 whole copies of the 12-character piece, so the long line ends in a space just
  // before its line break, where an unencoded one could be lost.
  const QString text = "Hi,\n" + repeated("a = b,  c\td ", 1500) + "\n.leading dot\nBye";
  const QByteArray raw = ReplyMessage{"me@x", "you@y", "s", "", text}.build();
  // 20 is the length of the searched text: 16 for "quoted-printable" and 4 for the two CR LFs. The
  // closing delimiter is part of what is measured.
  const QByteArray body = raw.mid(raw.indexOf("quoted-printable\r\n\r\n") + 20);
  EXPECT_LE(longest_line(body), 76) << body.constData();
  EXPECT_EQ(decode_message(raw, "me@x", "1").body, QString(text).replace("\n", "\r\n"));
}

// Every line end is CR LF before any encoding (RFC 2046 section 4.1.1), base64 included; the
// line and paragraph separators that Shift+Enter and pasted text bring are line ends too.
TEST(ReplyMessage, LineEndsAreCanonicalBeforeAnyEncoding) {
  const struct {
    QString text;
    const char* encoding;
    QByteArray bytes;  // the part's content, decoded
  } cases[] = {
      {QStringLiteral("one\u2028two"), "7bit", "one\r\ntwo"},
      {QStringLiteral("one\u2029two\nthree\rfour"), "7bit", "one\r\ntwo\r\nthree\r\nfour"},
      {QStringLiteral("\u00e9\nx\ry\r\nz"), "base64", "\xc3\xa9\r\nx\r\ny\r\nz"},
      {QStringLiteral("\u00e9\u2028x\u2029\u2029y"), "base64", "\xc3\xa9\r\nx\r\n\r\ny"},
      {QStringLiteral("a\u2028") + QString(999, 'x'), "quoted-printable",
       "a\r\n" + QByteArray(999, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const PlainTextPart part = PlainTextPart::of(c.text);
    EXPECT_TRUE(
        part.header.contains(QByteArray("Content-Transfer-Encoding: ") + c.encoding + "\r\n"))
        << part.header.constData();
    // The part is wrapped by hand so that the decoder can read it. Its header ends in CR LF, so
    // one more makes the empty line; the CR LF before the closing delimiter belongs to the
    // delimiter and not to the text.
    const QByteArray raw = "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n" +
                           part.header + "\r\n" + part.content + "\r\n--B--\r\n";
    EXPECT_EQ(decode_message(raw, "me@x", "1").body.toUtf8(), c.bytes);
    // The view compares characters; comparing the two pointers with == would not.
    if (QByteArrayView(c.encoding) == "base64") {
      // Decodes the content directly, so the CR LFs are seen in the encoded bytes themselves and
      // not only after decode_message() has handled them.
      EXPECT_EQ(QByteArray::fromBase64(QByteArray(part.content).replace("\r\n", "")), c.bytes);
    }
  }
}

TEST(ReplyMessage, DateAndMessageId) {
  // An offset of -12600 seconds is three and a half hours, written "-0330": one sign for hours and
  // minutes together. Read back, the time stays that of the sender's zone, so 23:59 is not moved
  // to another day.
  const struct {
    QDateTime when;
    const char* date;
    const char* read_back;  // as a check shows it
  } dates[] = {
      {WHEN, "Wed, 16 Dec 2026 09:05:07 +0100", "2026-12-16 09:05"},
      {QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59), Qt::OffsetFromUTC, -12600),
       "Sun, 01 Mar 2026 23:59:59 -0330", "2026-03-01 23:59"},
      {QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC), "Thu, 29 Feb 2024 00:00:00 +0000",
       "2024-02-29 00:00"},
  };
  // A default-constructed QLocale holds the current default, kept here to be restored. The checks
  // in the loop are EXPECTs, which do not leave the test, so a failure cannot skip the restoring
  // and leave German set for later tests.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // names stay English
  for (const auto& c : dates) {
    EXPECT_EQ(ReplyMessage::date_value(c.when), c.date);
    EXPECT_EQ(format_message_date(QString::fromLatin1(ReplyMessage::date_value(c.when))),
              c.read_back);
  }
  QLocale::setDefault(before);

  // The domain is what follows the last "@", without a closing angle bracket and in its original
  // letter case. If it is missing, empty, starts with a dot, or holds a blank, a line break or
  // square brackets, "localhost" takes its place.
  const struct {
    const char* sender;
    const char* domain;
  } senders[] = {
      {"me@x.test", "x.test"},        {"Me <me@Mail.Example-1.org>", "Mail.Example-1.org"},
      {"a@b@c.test", "c.test"},       {"me", "localhost"},
      {"me@", "localhost"},           {"me@bad domain", "localhost"},
      {"me@x.te\r\nst", "localhost"}, {"me@[127.0.0.1]", "localhost"},
      {"me@.x.test", "localhost"},
  };
  for (const auto& c : senders) {
    const QString id = ReplyMessage::fresh_message_id(c.sender, WHEN);
    // The domain is escaped because its dots would otherwise match any character.
    const QRegularExpression form("^<[0-9]+\\.[0-9a-f]{16}@" +
                                  QRegularExpression::escape(c.domain) + ">$");
    EXPECT_TRUE(form.match(id).hasMatch()) << c.sender << " gave " << id.toStdString();
    // Sender and time are the same in both calls, so the difference has to come from something
    // else.
    EXPECT_NE(ReplyMessage::fresh_message_id(c.sender, WHEN), id) << "unique at the same time";
  }

  // Without values given, the reply is dated now and gets an identifier of its own.
  const QByteArray raw = ReplyMessage{"me@x.test", "you@y", "s", "", "t"}.build();
  const MimePart part = MimePart::parse(raw);
  // Must stop the test, since the lines below dereference the optional.
  ASSERT_TRUE(part.header("Date").has_value()) << raw.constData();
  EXPECT_TRUE(format_message_date(QString::fromLatin1(*part.header("Date"))).has_value());
  // The expected zone is worked out by hand: an offset of -210 minutes gives the sign "-", then
  // 210 / 60 = 3 and 210 % 60 = 30, each padded to two digits, so "-0330". Taking the absolute
  // value first keeps a second minus sign out of the digits.
  const int minutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
  const QString zone = QStringLiteral("%1%2%3")
                           .arg(minutes < 0 ? '-' : '+')
                           .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
                           .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
  EXPECT_TRUE(part.header("Date")->endsWith(zone.toLatin1()))
      << "the local offset " << zone.toStdString() << ": " << part.header("Date")->constData();
  const DecodedMessage d = decode_message(raw, "me@x.test", "1");
  EXPECT_TRUE(
      QRegularExpression("^<[0-9]+\\.[0-9a-f]{16}@x\\.test>$").match(d.message_id).hasMatch())
      << d.message_id.toStdString();
}
