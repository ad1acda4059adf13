// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV reader and writer, and accounts to and from CSV, on raw bytes.
#include "AccountsCsv.h"
#include "CsvFile.h"

#include "FuzzInputs.h"
#include "StateFileRoundTrips.h"

#include <gtest/gtest.h>

namespace {

// Records as text: fields joined by "|", records by " / ", an empty line as "[]", each record
// with its first line when it is not the record's place.
QString shown(const std::vector<CsvFile::Record>& records) {
  QStringList out;
  for (std::size_t r = 0; r < records.size(); ++r) {
    QString text = records[r].fields.isEmpty() ? QStringLiteral("[]")
                                               : records[r].fields.join(QLatin1Char('|'));
    if (records[r].line != int(r) + 1) text += QStringLiteral(" @%1").arg(records[r].line);
    out.append(text);
  }
  return out.join(QStringLiteral(" / "));
}

Account with(std::initializer_list<std::pair<std::string_view, const char*>> fields) {
  Account a = DEFAULTS;
  for (const auto& [key, value] : fields) a.set_text(key, QString::fromUtf8(value));
  return a;
}

}  // namespace

TEST(CsvFileRead, RawTextToRecords) {
  const struct {
    const char* in;
    const char* records;
  } cases[] = {
      {"", ""},
      {"a,b,c", "a|b|c"},
      {"a,b\r\nc,d\r\n", "a|b / c|d"},
      {"a,b\nc,d\n", "a|b / c|d"},
      {"a,b\rc,d\r", "a|b / c|d"},
      {"a\r\n\r\nb\n\nc", "a / [] / b / [] / c"},
      {"\na,b", "[] / a|b"},
      {"a,\r\n,b\r\n,\r\n", "a| / |b / |"},
      {" a , b ", " a | b "},
      {"\"a,b\",\"say \"\"hi\"\"\"", "a,b|say \"hi\""},
      {"\"two\r\nlines\",x\r\ny", "two\r\nlines|x / y @3"},
      {"\"lf\nand\rcr\",x\ny", "lf\nand\rcr|x / y @4"},
      {"\"\",\"\"", "|"},
      {"\"\"", ""},
      {"ab\"c\"d,e", "ab\"c\"d|e"},
      {"\"ab\"cd,e", "abcd|e"},
      {" \"a\",b", " \"a\"|b"},
      {"é,日本,\"ü\"", "é|日本|ü"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(CsvFile::read(QString::fromUtf8(c.in))), QString::fromUtf8(c.records))
        << "input: " << c.in;
  // A record of one empty quoted field is a record, unlike an empty line.
  EXPECT_EQ(CsvFile::read(u"\"\"").front().fields, QStringList{QString()});
}

TEST(CsvFileRead, AnOpenQuoteIsAnErrorNamingTheLineItOpensOn) {
  const struct {
    const char* in;
    int line;
  } cases[] = {{"\"open", 1}, {"a,b\n\"open\nmore", 2}, {"a\nb\n\"x\"\"\n", 3}};
  for (const auto& c : cases) {
    try {
      CsvFile::read(QString::fromUtf8(c.in));
      ADD_FAILURE() << "read: " << c.in;
    } catch (const CsvError& e) {
      EXPECT_EQ(e.text(),
                QStringLiteral("line %1: a quoted field has no closing quote").arg(c.line));
    }
  }
}

TEST(CsvFileWrite, QuotesOnlyWhereNeeded) {
  const struct {
    QStringList fields;
    const char* line;
  } cases[] = {
      {{"a", "b", ""}, "a,b,\r\n"},
      {{" spaced ", "é"}, " spaced ,é\r\n"},
      {{"pass,word"}, "\"pass,word\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"cr\rx", "lf\nx"}, "\"cr\rx\",\"lf\nx\"\r\n"},
  };
  for (const auto& c : cases) {
    const QString line = CsvFile::write_record(c.fields);
    EXPECT_EQ(line, QString::fromUtf8(c.line));
    const auto back = CsvFile::read(line);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].fields, c.fields) << "read back";
  }
}

TEST(AccountsCsvWrite, HeaderThenOneRecordPerAccount) {
  Account a =
      with({{"email", "a@x"}, {"password", "p,w\"q"}, {"last_checked", "2026-01-02 03:04:05"}});
  a.select = true;  // never written
  Account b = with({{"email", "b@x"}, {"enabled", ""}, {"smtp_port", "25"}});
  EXPECT_EQ(AccountsCsv::write({a, b}),
            QByteArray("email,password,smtp_server,smtp_port,imap_server,imap_port,enabled,"
                       "last_checked\r\n"
                       "a@x,\"p,w\"\"q\",smtp.gmail.com,587,imap.gmail.com,993,Yes,"
                       "2026-01-02 03:04:05\r\n"
                       "b@x,,smtp.gmail.com,25,imap.gmail.com,993,,\r\n"));
  EXPECT_EQ(AccountsCsv::write({}), QByteArray("email,password,smtp_server,smtp_port,imap_server,"
                                               "imap_port,enabled,last_checked\r\n"));
}

TEST(AccountsCsvRead, WhatIsExportedComesBackWithTickBoxesClear) {
  Account a = with({{"email", "ü@x"}, {"password", " two\r\nlines, \"quoted\" "}});
  a.select = true;
  Account b = with({{"email", "b@x"}, {"imap_port", ""}, {"last_checked", "2026-01-02 03:04:05"}});
  const std::vector<Account> back = AccountsCsv::read(AccountsCsv::write({a, b}));
  a.select = false;
  a.password = a.password.trimmed();  // cells are trimmed when read
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], a);
  EXPECT_EQ(back[1], b);
}

TEST(AccountsCsvRead, HeadersByExactOrNormalisedName) {
  const struct {
    const char* header;
    const char* column;  // -1: not recognised
    int expected;
  } cases[] = {
      {"email", "email", 0},
      {"Email", "email", 0},
      {"  EMAIL ", "email", 0},
      {"x,SMTP Server", "smtp_server", 1},
      {"Last Checked", "last_checked", 0},
      {"E-mail", "email", -1},
      {"smtp  server", "smtp_server", -1},
      {"Email,email", "email", 1},  // the exact name comes first
      {"EMAIL,Email", "email", 0},  // else the first from the left
      {"email,email", "email", 0},
      {"select", "email", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AccountsCsv::field_column(QString::fromUtf8(c.header).split(','), c.column),
              c.expected)
        << c.header;
}

TEST(AccountsCsvRead, FilesToAccounts) {
  // A spreadsheet's file: byte-order mark, CR LF, quoted commas and quotes, headers in words,
  // columns in another order and one that is not an account field.
  const QByteArray spreadsheet =
      "\xEF\xBB\xBF"
      "Notes,Email,Password,SMTP Server,Enabled\r\n"
      "\"home, old\",  a@x  ,\"p,\"\"w\"\"\",mail.x,yes\r\n"
      ",,nobody,mail.y,yes\r\n"
      "\r\n"
      "x,b@y,,mail.y,\r\n";
  const std::vector<Account> accounts = AccountsCsv::read(spreadsheet);
  ASSERT_EQ(accounts.size(), 2u) << "a record without an address and an empty line drop out";
  EXPECT_EQ(accounts[0], with({{"email", "a@x"},
                               {"password", "p,\"w\""},
                               {"smtp_server", "mail.x"},
                               {"enabled", "yes"}}));
  EXPECT_EQ(accounts[1],
            with({{"email", "b@y"}, {"password", ""}, {"smtp_server", "mail.y"}, {"enabled", ""}}))
      << "an empty cell empties its field; an absent column leaves the default";
  QByteArray without_bom = spreadsheet.sliced(3);
  EXPECT_EQ(AccountsCsv::read(without_bom), accounts);
  EXPECT_EQ(AccountsCsv::read(without_bom.replace("\r\n", "\n")), accounts);

  // Only a header, or nothing recognised as an address: no account.
  EXPECT_TRUE(AccountsCsv::read("email,password\r\n").empty());
  EXPECT_TRUE(AccountsCsv::read("").empty());
  EXPECT_TRUE(AccountsCsv::read("E-mail,password\r\na@x,p\r\n").empty());
  // A "select" column is not read.
  EXPECT_FALSE(AccountsCsv::read("email,select\r\na@x,1\r\n").front().select);
}

TEST(AccountsCsvRead, ShortAndLongRecords) {
  const struct {
    const char* file;
    const char* error;  // nullptr: read, giving `email` of the first account
    const char* email;
  } cases[] = {
      // A missing cell in a column a field takes fails; in one no field uses it does not.
      {"email,password\na@x\n",
       "line 2 has 1 fields but the header has 2, so the column "
       "\"password\" has no value",
       nullptr},
      {"email,notes\na@x\n", nullptr, "a@x"},
      // Cells beyond the header are ignored while every field has a column of its own...
      {"email,password,smtp_server,smtp_port,imap_server,imap_port,enabled,last_checked\n"
       "a@x,p,s,1,i,2,Yes,,extra\n",
       nullptr, "a@x"},
      // ...and fail the reading when one has none.
      {"email,password\na@x,p,extra\n",
       "line 2 has 3 fields but the header names only 2 "
       "columns, and none of them is \"smtp_server\"",
       nullptr},
      // An empty first line is a header without columns: every record is longer.
      {"\nemail,password\na@x,p\n",
       "line 2 has 2 fields but the header names only 0 columns, "
       "and none of them is \"email\"",
       nullptr},
      {"email\n\"a@x\nb\n", "line 2: a quoted field has no closing quote", nullptr},
  };
  for (const auto& c : cases) {
    try {
      const auto accounts = AccountsCsv::read(c.file);
      EXPECT_EQ(c.error, nullptr) << c.file;
      ASSERT_FALSE(accounts.empty()) << c.file;
      EXPECT_EQ(accounts.front().email, QString::fromUtf8(c.email));
    } catch (const CsvError& e) {
      EXPECT_EQ(e.text(), QString::fromUtf8(c.error ? c.error : "(no error)")) << c.file;
    }
  }
}

// The secret store takes addresses and passwords as C strings: `a@b` followed by a NUL would
// name the entry of `a@b`. Such a row is a bad row.
TEST(AccountsCsvRead, ControlCharactersInAnAddressOrANulInAPasswordAreBadRows) {
  const QByteArray bad_address =
      "line 3: the email address holds a control character, which no "
      "address can hold";
  const QByteArray bad_password =
      "line 3: the password holds a NUL character, which the secret "
      "store cannot keep";
  const struct {
    QByteArray row;
    QByteArray error;
  } cases[] = {
      {QByteArray("a@b\0,p", 6), bad_address},
      {QByteArray("\0a@b,p", 6), bad_address},
      {"a\x01@b,p", bad_address},
      {"a@b\x1b,p", bad_address},
      {"a\x7f@b,p", bad_address},
      {"a\xc2\x85@b,p", bad_address},  // U+0085
      {"\"a@\nb\",p", bad_address},
      {QByteArray("a@b,hunter2\0", 12), bad_password},
  };
  for (const auto& c : cases) {
    try {
      AccountsCsv::read("email,password\r\nok@b,p\r\n" + c.row + "\r\n");
      ADD_FAILURE() << c.row.toHex().constData();
    } catch (const CsvError& e) {
      EXPECT_EQ(e.text(), QString::fromUtf8(c.error)) << c.row.toHex().constData();
    }
  }
  // Spaces and tabs around an address are trimmed as before; other control characters in a
  // password, and any in the other fields, stay.
  const auto read = AccountsCsv::read(
      "email,password,enabled\r\n\ta@b \t,p\x01w,Y\x1b"
      "es\r\n");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].email, "a@b");
  EXPECT_EQ(read[0].password, "p\x01w");
  EXPECT_EQ(read[0].enabled,
            "Y\x1b"
            "es");
}

TEST(AccountsCsvRead, TextThatIsNotUtf8IsRefusedWithItsLine) {
  for (const QByteArray& bytes : {QByteArray("email\r\na@x\r\nm\xFCller@x\r\n"),  // Latin-1
                                  QByteArray("\xFF\xFE"
                                             "e\0m\0",
                                             6),                 // UTF-16
                                  QByteArray("email\n\xC3")}) {  // cut in a character
    try {
      AccountsCsv::read(bytes);
      ADD_FAILURE() << bytes.toHex().constData();
    } catch (const CsvError& e) {
      EXPECT_TRUE(e.text().startsWith("the file is not UTF-8 text (line ")) << e.what();
    }
  }
  // The line is counted as the reader counts it, whatever the line ends.
  for (const char* ends : {"\r\n", "\n", "\r"}) {
    QByteArray bytes = QByteArray("email\r\na@x\r\nm\xFCller@x\r\n").replace("\r\n", ends);
    try {
      AccountsCsv::read(bytes);
      ADD_FAILURE() << "read";
    } catch (const CsvError& e) {
      EXPECT_TRUE(e.text().contains("(line 3)")) << e.what();
    }
  }
}

TEST(AccountsCsvAdditions, AddressesAlreadyThereOrEarlierInAnyCase) {
  const std::vector<Account> imported{with({{"email", "A@X"}}), with({{"email", "new@x"}}),
                                      with({{"email", "NEW@x"}}), with({{"email", "c@x"}})};
  const AccountsCsv::Additions result = AccountsCsv::additions({"a@x", "", " c@X "}, imported);
  ASSERT_EQ(result.added.size(), 1u);
  EXPECT_EQ(result.added[0].email, "new@x");
  EXPECT_EQ(result.skipped, 3);
}

// Every seed and every input that once failed the fuzz target reads as the target wants.
TEST(AccountsCsvRead, FuzzSeedsAndRegressionsRoundTrip) {
  {
    const auto inputs = fuzz_inputs("csv_import");
    EXPECT_FALSE(inputs.empty());
    for (const auto& [name, bytes] : inputs)
      EXPECT_TRUE(StateFileRoundTrips::csv_import(bytes)) << name.toStdString();
  }
}
