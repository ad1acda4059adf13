// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountsFile.h"
#include "TempWorkDir.h"

#include "FuzzInputs.h"
#include "StateFileRoundTrips.h"

#include <gtest/gtest.h>

namespace {

// Both layout tests below use these two accounts, and accounts_two.json holds their serialized
// bytes, so a changed value here needs the same change there. The first starts from DEFAULTS; the
// second from a plain Account, whose unset fields are empty, so both filled and empty fields get
// written.
std::vector<Account> two_accounts() {
  Account alice = DEFAULTS;
  alice.select = true;  // never stored ticked
  alice.email = "alice@example.test";
  alice.password = "secret";  // never stored in the file
  alice.smtp_server = "smtp.example.test";
  alice.imap_server = "imap.example.test";
  alice.last_checked = "2026-12-15 07:30:00";
  Account jorg;
  jorg.email = QStringLiteral("jörg@exämple.test");
  // A quote and a backslash both have to be escaped in JSON and come back as single characters.
  jorg.smtp_server = QStringLiteral("mail \"quoted\" \\ back");
  jorg.smtp_port = "25";
  // The emoji lies outside the Basic Multilingual Plane, so QString holds it as a surrogate pair
  // that must become one UTF-8 sequence.
  jorg.imap_server = QStringLiteral("imap😀.test");
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the 9 and 3 after \x7f would become part of the escape.
  jorg.imap_port = QStringLiteral(
      "9\x7f"
      "93");
  jorg.enabled = "tab\there";
  return {alice, jorg};
}

}  // namespace

// The comparison is byte for byte, so a change in member order, spacing or escaping fails here
// even if the file would still parse to the same accounts.
TEST(AccountsFile, WritesTheExactLayout) {
  EXPECT_EQ(AccountsFile::serialize(two_accounts()), golden("accounts_two.json"));
  EXPECT_EQ(AccountsFile::serialize({}), QByteArray("[]"));
}

TEST(AccountsFile, ReadsBackWhatItWrote) {
  auto accounts = two_accounts();
  const auto read = AccountsFile::parse(AccountsFile::serialize(accounts));
  // The ticks and the password do not survive serializing, so they are cleared in the expected
  // copies; every other field must come back unchanged.
  for (auto& a : accounts) {
    a.select = false;
    a.password.clear();
  }
  EXPECT_EQ(read, accounts);
}

TEST(AccountsFile, ReadsLeniently) {
  struct Case {
    const char* what;
    const char* json;
    Account expected;
  };
  // The expected values build on a plain Account, not on DEFAULTS: a member absent from the file
  // leaves its field empty, so a missing smtp_port does not turn into 587.
  Account empty;
  Account numbers = empty;
  numbers.email = "n@example.test";
  numbers.smtp_port = "587";
  numbers.imap_port = "993.5";
  Account ticked = empty;
  ticked.select = true;
  ticked.email = "t@example.test";
  Account with_password = empty;
  with_password.email = "p@example.test";
  with_password.password = "from the file";
  Account odd_values = empty;
  odd_values.email = "o@example.test";
  odd_values.enabled = "true";
  // The file has [1, 2] with a space; the cell gets the compact form.
  odd_values.smtp_server = "[1,2]";
  const Case cases[] = {
      {"empty object: every field empty, unticked", R"([{}])", empty},
      {"numbers show as digits",
       R"([{"email": "n@example.test", "smtp_port": 587, "imap_port": 993.5}])", numbers},
      {"select true ticks; extra members ignored",
       R"([{"email": "t@example.test", "select": true, "colour": "red"}])", ticked},
      {"a password in the file is kept",
       R"([{"email": "p@example.test", "password": "from the file"}])", with_password},
      {"other JSON values as their text, null as empty",
       R"([{"email": "o@example.test", "enabled": true, "smtp_server": [1, 2], "imap_server": null}])",
       odd_values},
  };
  for (const auto& c : cases) {
    const auto read = AccountsFile::parse(c.json);
    // This has to be an ASSERT, as read[0] on an empty vector would be undefined behaviour.
    ASSERT_EQ(read.size(), 1u) << c.what;
    EXPECT_EQ(read[0], c.expected) << c.what;
  }
  EXPECT_TRUE(AccountsFile::parse("[]").empty());
  EXPECT_EQ(AccountsFile::parse("\xef\xbb\xbf[{\"email\": \"bom@x\"}]").at(0).email, "bom@x");
  // Bytes that are not UTF-8 do not stop the load.
  EXPECT_EQ(AccountsFile::parse("[{\"email\": \"caf\xe9@x\"}]").at(0).email,
            QStringLiteral("caf\uFFFD@x"));
}

TEST(AccountsFile, RejectsWhatIsNotAListOfAccounts) {
  struct Case {
    const char* json;
    const char* error_part;
  };
  // Entries are counted from 1 in the messages: the bare 5 at index 1 is reported as entry 2.
  const Case cases[] = {
      {"[{\"email\": ", "parse error"},
      {"", "parse error"},
      {"{\"email\": \"a@x\"}", "does not hold a list of accounts"},
      {"[{\"email\": \"a@x\"}, 5]", "entry 2 of the list is not an account"},
      // What the reader was in the middle of is not quoted: it can be a password of an older
      // file.
      {"[{\"password\": \"hunter2-secret", "parse error at line 1"},
      {"[{\"password\": \"hunter2-secret\n\"}]", "parse error at line 2"},
      {"[{\"password\": hunter2-secret}]", "parse error at line 1"},
      {"[{\"password\": 1e99999}]", "number overflow"},
      // It would name another account's entry in the secret store.
      {"[{\"email\": \"a@x\"}, {\"email\": \"a@x\\u0000\"}]",
       "the address of entry 2 of the list holds a control character"},
      {"[{\"email\": \"a\\u001b@x\"}]",
       "the address of entry 1 of the list holds a control character"},
      {"[{\"email\": \"a@x\", \"password\": \"hunter2-secret\\u0000\"}]",
       "the password of entry 1 of the list holds a NUL character"},
  };
  for (const auto& c : cases) {
    try {
      AccountsFile::parse(c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const AccountsFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
      // Searching without the first letter also catches a message that quotes only the rest of the
      // password.
      EXPECT_EQ(std::string(e.what()).find("unter2"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("99999"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("last read"), std::string::npos) << e.what();
    }
  }
}

// Copying, comparing or writing a JSON value recurses once a level: a file nested some hundred
// thousand levels deep would end the program. Deeper than 64 levels is an unreadable file;
// brackets in strings do not count.
TEST(AccountsFile, ValuesNestedDeeperThanAnyFileOfItsOwnAreRefused) {
  // The list and the account object around the value are two levels themselves, so nested(62)
  // makes 64 in all, the deepest accepted, and nested(63) makes 65.
  const auto nested = [](int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); };
  // The escaped quote in the middle does not end the JSON string. A depth count that took it for
  // the end would see the 1000 braces after it as real nesting and refuse the file.
  const QByteArray brackets_in_text = QByteArray(1000, '[') + "\\\" {" + QByteArray(1000, '{');
  const struct {
    const char* what;
    QByteArray json;
    bool refused;
  } cases[] = {
      {"64 levels, in a member it ignores", "[{\"email\": \"a@x\", \"x\": " + nested(62) + "}]",
       false},
      {"65 levels", "[{\"email\": \"a@x\", \"x\": " + nested(63) + "}]", true},
      {"200,000 levels", "[{\"email\": \"a@x\", \"x\": " + nested(200000) + "}]", true},
      {"200,000 levels shown as cell text",
       "[{\"email\": \"a@x\", \"smtp_port\": " + nested(200000) + "}]", true},
      {"200,000 levels never closed", QByteArray(200000, '['), true},
      {"200,000 objects",
       "[" + QByteArray(200000 / 5, 'x').replace("x", "{\"a\":") + "1" +
           QByteArray(200000 / 5, '}') + "]",
       true},
      {"brackets in a text", "[{\"email\": \"a@x\", \"password\": \"" + brackets_in_text + "\"}]",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const std::vector<Account> accounts = AccountsFile::parse(c.json);
      EXPECT_FALSE(c.refused);
      ASSERT_EQ(accounts.size(), 1u);
      EXPECT_EQ(accounts[0].email, "a@x");
    } catch (const AccountsFileError& e) {
      EXPECT_TRUE(c.refused) << e.what();
      // The whole message is compared, so the brackets that are never closed must be refused for
      // their depth, not as a parse error about the missing end.
      EXPECT_EQ(std::string(e.what()),
                "values are nested more than 64 levels deep, far deeper than any file of "
                "Corvantis");
    }
  }
  // Reading removes the backslash: the escaped quote comes back as a plain one, with all 2000
  // brackets and braces around it intact.
  EXPECT_EQ(AccountsFile::parse("[{\"password\": \"" + brackets_in_text + "\"}]")[0].password,
            QString::fromUtf8(QByteArray(1000, '[') + "\" {" + QByteArray(1000, '{')));
}

TEST(Account, EnabledIgnoresLetterCaseAndAddressNeedsText) {
  Account a;
  for (const char* yes : {"yes", "Yes", "YES", "yEs"}) {
    a.enabled = yes;
    EXPECT_TRUE(a.is_enabled()) << yes;
  }
  // "yes " is among these because is_enabled does not trim, whereas has_address below does not
  // count spaces as text.
  for (const char* no : {"", "no", "y", "yes ", "1"}) {
    a.enabled = no;
    EXPECT_FALSE(a.is_enabled()) << no;
  }
  a.email = "   ";
  EXPECT_FALSE(a.has_address());
  a.email = " a@x ";
  EXPECT_TRUE(a.has_address());
}

// Every seed and every input that once failed the fuzz target reads as the target wants.
TEST(AccountsFile, FuzzSeedsAndRegressionsRoundTrip) {
  {
    const auto inputs = fuzz_inputs("accounts_file");
    // Without this check, an empty set of inputs would let the loop run zero times and the test
    // pass.
    EXPECT_FALSE(inputs.empty());
    for (const auto& [name, bytes] : inputs)
      EXPECT_TRUE(StateFileRoundTrips::accounts_file(bytes)) << name.toStdString();
  }
}
