// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonText.h"
#include "ReadOnlyDirectory.h"
#include "RepliedFile.h"
#include "SeenFile.h"
#include "SeenStore.h"
#include "TempWorkDir.h"

#include "FuzzInputs.h"
#include "StateFileRoundTrips.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <functional>
#include <initializer_list>

using nlohmann::ordered_json;

namespace {

// Checks how the seen and replied message lists are kept in memory, turned into JSON text and
// stored on disk. The first tests build stores through append or from JSON and compare the result
// with golden files or JSON literals, so layout, member order and pruning are fixed exactly. The
// later ones work on real files in a temporary directory: broken content has to be reported and
// copied aside, and a refused read or write has to throw without touching what is there. Helpers
// that change a directory or the umask do so for a limited stretch, because the steps after it
// rely on normal access again.
SeenStore store_of(const char* json) { return SeenStore::from_json(ordered_json::parse(json)); }

// The clock stands in mid-afternoon, while stamps hold just a day: an entry stamped 20240403 is
// still inside a limit of 30 days.
const QDateTime MAY_3_2024(QDate(2024, 5, 3), QTime(14, 30));

}  // namespace

TEST(SeenFile, WritesTheExactLayout) {
  SeenStore one;
  one.append("alice@example.test", "<a1@example.test>", "20261201");
  EXPECT_EQ(SeenFile::serialize(one), golden("seen_one.json"));
  // Seven newlines for eight lines also means that the text ends without a newline.
  EXPECT_EQ(SeenFile::serialize(one).count('\n'), 7) << "one entry takes eight lines";

  SeenStore several = one;
  several.append("alice@example.test", QStringLiteral("<été@example.test>"), "20261214");
  // append takes just an address, an identifier and a stamp, so an extra member has to be put in
  // by way of the JSON form. Index 1 is the second entry of that account, the one stamped
  // 20261214.
  several = SeenStore::from_json([&] {
    ordered_json j = several.json();
    j["alice@example.test"][1]["flag"] = 1;  // further members are kept as they are
    return j;
  }());
  several.append(QStringLiteral("jörg@example.test"), "x", "20200101");
  // The cutoff is 20261115: the two December entries stay, while the entry from 2020 goes and
  // leaves its account behind with an empty list.
  several = cleanup_old_seen_data(several, 30, QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
  // This account is added after the pruning, so its empty list comes straight from the JSON and
  // shows that reading keeps such a list too.
  several = SeenStore::from_json([&] {
    ordered_json j = several.json();
    j["old@example.test"] = ordered_json::array();
    return j;
  }());
  EXPECT_EQ(SeenFile::serialize(several), golden("seen_accounts.json"));
  EXPECT_EQ(SeenFile::serialize(SeenStore()), QByteArray("{}"));
}

TEST(SeenFile, ReadsBackNonAsciiAddressesAndIdentifiers) {
  SeenStore store;
  store.append(QStringLiteral("jörg@exämple.test"), QStringLiteral("<📧ü@x>"), "20261215");
  const SeenStore read = SeenStore::from_json(parse_json_text(SeenFile::serialize(store)));
  EXPECT_EQ(read, store);
  // The identifier is also compared with the literal, since the equality above would hold as well
  // if both stores had altered it in the same way.
  EXPECT_EQ(SeenStore::entry_id(read.entries(QStringLiteral("jörg@exämple.test"))[0]),
            QStringLiteral("<📧ü@x>"));
}

TEST(SeenStore, KeepsOnlyTheUsableParts) {
  bool dropped = false;
  const SeenStore s = SeenStore::from_json(ordered_json::parse(R"({
      "a@x": [{"id": "1", "ts": "20240501"}, "bare", 7, {"ts": "20240501"}, {"id": 5},
              {"id": "2", "ts": 20240501}],
      "b@x": "not a list",
      "c@x": []})"),
                                           &dropped);
  // Of the six elements of a@x three survive: the number, the object without an id and the one
  // whose id is a number are dropped. A stamp that is no string costs the entry just its stamp, so
  // "2" stays without one. The value of b@x is no list, so the whole account goes, while the empty
  // list of c@x is kept.
  EXPECT_TRUE(dropped);
  EXPECT_EQ(s.json(), ordered_json::parse(R"({"a@x": [{"id": "1", "ts": "20240501"}, "bare",
                                              {"id": "2"}], "c@x": []})"));
  for (const char* not_an_object : {"[]", "\"text\"", "null", "3"}) {
    SeenStore::from_json(ordered_json::parse(not_an_object), &dropped);
    EXPECT_TRUE(dropped) << not_an_object;
  }
  // The flag is still true from the calls before, so from_json has to set it to false itself when
  // nothing was dropped. A stamp of "1" passes, as reading asks for a string and not for a valid
  // date.
  SeenStore::from_json(ordered_json::parse(R"({"a@x": ["x", {"id": "y", "ts": "1"}]})"), &dropped);
  EXPECT_FALSE(dropped);
}

TEST(SeenStore, PrunesByAge) {
  // On 3 May 2024 with 30 days the cutoff is 20240403.
  const SeenStore input = store_of(R"({
      "a@x": [{"id": "exactly 30 days", "ts": "20240403"},
              {"id": "31 days", "ts": "20240402"},
              {"id": "no stamp"},
              {"id": "empty stamp", "ts": ""},
              "bare id",
              {"id": "today", "ts": "20240503", "extra": true}],
      "all expired@x": [{"id": "old", "ts": "20200101"}],
      "empty@x": []})");
  const SeenStore pruned = cleanup_old_seen_data(input, 30, MAY_3_2024);
  // The cutoff day itself is kept. A bare string has no age, so it becomes an object stamped with
  // the cutoff, whereas an object with a missing or empty stamp is dropped. Accounts stay even
  // when no entry is left, and further members such as "extra" survive.
  EXPECT_EQ(pruned.json(), ordered_json::parse(R"({
      "a@x": [{"id": "exactly 30 days", "ts": "20240403"},
              {"id": "bare id", "ts": "20240403"},
              {"id": "today", "ts": "20240503", "extra": true}],
      "all expired@x": [],
      "empty@x": []})"));
  EXPECT_EQ(input.entries("a@x").size(), 6u) << "the input is not changed";

  // The bare identifier's stamp is the cutoff day: a start on the next day drops it.
  const SeenStore next_day = cleanup_old_seen_data(pruned, 30, MAY_3_2024.addDays(1));
  // The cutoff has moved to 20240404, so both entries stamped 20240403 go and just today's is
  // left.
  EXPECT_EQ(next_day.entries("a@x").size(), 1u);
  // With a cutoff of 20240502 the bare identifier is stamped with that day and passes, while the
  // entry from 20240403 is now too old.
  EXPECT_EQ(cleanup_old_seen_data(input, 1, MAY_3_2024).entries("a@x").size(), 2u)
      << "with 1 day only the bare identifier and today's entry stay";
}

TEST(SeenStore, AppendsInOrderAndKeepsTheLastEntries) {
  SeenStore s;
  s.append("b@x", "1", "20240101");
  s.append("a@x", "2", "20240101");
  for (int i = 3; i <= 7; ++i) s.append("b@x", QString::number(i), "20240101");
  s.keep_last("b@x", 3);
  // ordered_json compares objects member by member in order, so this also checks that b@x,
  // appended first, stays ahead of a@x. The account b@x held 1, 3, 4, 5, 6 and 7 before it was cut
  // to three.
  EXPECT_EQ(s.json(), ordered_json::parse(R"({
      "b@x": [{"id": "5", "ts": "20240101"}, {"id": "6", "ts": "20240101"},
              {"id": "7", "ts": "20240101"}],
      "a@x": [{"id": "2", "ts": "20240101"}]})"));
  EXPECT_TRUE(s.has_account("a@x"));
  EXPECT_FALSE(s.has_account("A@x")) << "letter case counts";
  // An account that is not in the store gives an empty list and not an error, so callers need no
  // has_account check first.
  EXPECT_TRUE(s.entries("nobody@x").empty());
}

// Identifiers up to 998 bytes of UTF-8 are stored byte for byte; longer ones as a digest
// entry that an ordinary identifier reading the same cannot be taken for.
TEST(SeenStore, StoresOverlongIdentifiersAsADigest) {
  // Both identifiers have 999 bytes and differ in the last one alone: cutting them at 998 would
  // make them equal, which the digests compared further down must not be.
  const QString long_a = QString(998, QLatin1Char('a')) + QLatin1Char('>');
  const QString long_b = QString(998, QLatin1Char('a')) + QLatin1Char(']');
  struct Case {
    const char* what;
    QString id;
    bool kept;
  };
  // The limit counts UTF-8 bytes and not characters: U+00E9 takes two bytes, so 499 of them make
  // 998 and fit, while 997 letters and one such character make 999 and do not.
  const Case cases[] = {
      {"998 bytes", QString(998, QLatin1Char('a')), true},
      {"998 bytes in 499 characters", QString(499, QChar(0xe9)), true},
      {"999 bytes in 998 characters", QString(997, QLatin1Char('a')) + QChar(0xe9), false},
      {"999 bytes", long_a, false},
      {"a megabyte", QString(1 << 20, QLatin1Char('m')), false},
  };
  for (const Case& c : cases) {
    SeenStore s;
    s.append("a@x", c.id, "20240501");
    const ordered_json& entry = s.entries("a@x")[0];
    if (c.kept) {
      EXPECT_EQ(entry, (ordered_json{{"id", utf8(c.id)}, {"ts", "20240501"}})) << c.what;
    } else {
      // value() falls back to false when the member is missing, so an entry stored in full would
      // fail here without an exception.
      EXPECT_EQ(entry.value("digest", false), true) << c.what;
      EXPECT_TRUE(entry["id"].get<std::string>().starts_with("sha256:")) << c.what;
      // Seven characters for the prefix "sha256:" and 64 for the hex digits of a 32-byte hash.
      EXPECT_EQ(entry["id"].get<std::string>().size(), 7u + 64u) << c.what;
      // The bound holds for the megabyte case too: the size on disk no longer depends on the
      // length of the identifier.
      EXPECT_LT(SeenFile::serialize(s).size(), 200) << c.what;
    }
  }
  SeenStore two;
  two.append("a@x", long_a, "20240501");
  two.append("a@x", long_b, "20240501");
  EXPECT_NE(two.entries("a@x")[0]["id"], two.entries("a@x")[1]["id"]);

  // A file written before identifiers were bounded holds the long one in full: reading it
  // gives the stored form, as the same identifier met again would have.
  const ordered_json written_in_full = {{"id", utf8(long_a)}, {"ts", "20240501"}, {"extra", 1}};
  // array() is spelled out because nested braces alone can be taken by the JSON library for
  // another shape than a list with one object.
  const SeenStore old_file =
      SeenStore::from_json({{"a@x", ordered_json::array({written_in_full})}});
  SeenStore fresh;
  fresh.append("a@x", long_a, "20240501");
  EXPECT_EQ(old_file.entries("a@x")[0]["id"], fresh.entries("a@x")[0]["id"]);
  EXPECT_EQ(old_file.entries("a@x")[0].value("digest", false), true);
  EXPECT_EQ(old_file.entries("a@x")[0]["extra"], 1) << "further members are kept";
}

TEST(RepliedFile, DuplicatesFallTogetherAndNonAsciiIsEscaped) {
  const RepliedSet ids =
      RepliedFile::from_json(ordered_json::parse(R"(["<a@x>", "<a@x>", "<b@x>"])"));
  EXPECT_EQ(ids, (RepliedSet{"<a@x>", "<b@x>"}));
  // The layout is fixed byte for byte: one identifier a line, two spaces of indent and no newline
  // at the end.
  EXPECT_EQ(RepliedFile::serialize(ids), QByteArray("[\n  \"<a@x>\",\n  \"<b@x>\"\n]"));
  const RepliedSet three{"<a@x>", QStringLiteral("<bé@x>"), QStringLiteral("<c📧@x>")};
  EXPECT_EQ(RepliedFile::serialize(three), golden("replied_three.json"));
  EXPECT_EQ(RepliedFile::from_json(parse_json_text(golden("replied_three.json"))), three);
  EXPECT_EQ(RepliedFile::serialize({}), QByteArray("[]"));
  bool dropped = false;
  // Elements that are no strings are skipped one by one and reported through the flag; the rest of
  // the list is still used.
  EXPECT_EQ(RepliedFile::from_json(ordered_json::parse(R"(["<a@x>", 3, null])"), &dropped),
            RepliedSet{"<a@x>"});
  EXPECT_TRUE(dropped);
}

TEST(StoreFiles, UnreadableFilesAreKeptAsideOnce) {
  // The state files below are opened by bare name, so the temporary directory has to be in place
  // before the first load.
  TempWorkDir dir;
  std::optional<StateFileProblem> problem;
  EXPECT_TRUE(SeenFile::load(StateFile(SEEN_FILE), &problem).empty());
  EXPECT_FALSE(problem) << "no file is the normal first start";

  // The text breaks off inside the list, as a file cut short would.
  dir.write(SEEN_FILE, "{\"a@x\": [");
  EXPECT_TRUE(SeenFile::load(StateFile(SEEN_FILE), &problem).empty());
  ASSERT_TRUE(problem);
  // The copy's path is optional, so it is asserted before the lines below dereference it.
  ASSERT_TRUE(problem->kept_copy);
  EXPECT_EQ(dir.entries(SEEN_FILE + ".unreadable-").size(), 1);
  EXPECT_EQ(dir.read(QFileInfo(*problem->kept_copy).fileName()), QByteArray("{\"a@x\": ["));
  EXPECT_TRUE(problem->text().startsWith("seen_emails.json: parse error"))
      << problem->text().toStdString();

  // The broken file has not been rewritten in between, so this load meets the very bytes already
  // kept and must not add a second copy.
  SeenFile::load(StateFile(SEEN_FILE), &problem);
  EXPECT_EQ(dir.entries(SEEN_FILE + ".unreadable-").size(), 1) << "the same content is kept once";

  // This is valid JSON of the wrong shape: an object where a list is expected counts as unreadable
  // just like a parse error.
  dir.write(REPLIED_FILE, "{\"not\": \"a list\"}");
  EXPECT_TRUE(RepliedFile::load(StateFile(REPLIED_FILE), &problem).isEmpty());
  ASSERT_TRUE(problem);
  EXPECT_EQ(dir.entries(REPLIED_FILE + ".unreadable-").size(), 1);
}

TEST(StateFile, AFailedWriteLeavesTheOldFileWhole) {
  TempWorkDir dir;
  StateFile file(dir.file("state.json"));
  file.write("old content");
  {
    // The inner scope limits the read-only state, as the last write of the test has to succeed in
    // the same directory.
    ReadOnlyDirectory read_only(dir.path());
    try {
      file.write("new content");
      // Reached when write returns normally: without this line a missing exception would let the
      // test pass.
      ADD_FAILURE() << "wrote into a read-only directory";
    } catch (const StateFileError& e) {
      EXPECT_TRUE(e.text().startsWith("cannot write state.json: ")) << e.what();
    }
  }
  EXPECT_EQ(dir.read("state.json"), QByteArray("old content"));
  // Hidden files are listed too, so that a leftover whose name begins with a dot would show up.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"state.json"})
      << "no temporary file is left behind";
  file.write("new content");
  EXPECT_EQ(file.read(), QByteArray("new content"));
}

// Names that another user who can write the directory may have planted: a link, or a file of
// their own. None is read, written through, replaced or changed; the reason names what it is.
TEST(StateFile, NeverFollowsALinkNorTakesAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempWorkDir dir;
  QTemporaryDir elsewhere;
  const QString target = QDir(elsewhere.path()).filePath("target");
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::WriteOnly));
  t.write("the user's own file");
  t.close();
  ASSERT_TRUE(t.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
  // Taken before the attempts, to show at the end that none of them changed the mode of the file
  // behind the link.
  const QFile::Permissions target_mode = QFile::permissions(target);
  ASSERT_TRUE(QFile::link(target, dir.file("link.json")));
  ASSERT_TRUE(QFile::link(QDir(elsewhere.path()).filePath("nothing"), dir.file("nowhere.json")));
  dir.write("theirs.json", "their file");
  ASSERT_EQ(chown(dir.file("theirs.json").toLocal8Bit().constData(), 4242, 4242), 0);

  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"link.json", "it is a symbolic link"},
               {"nowhere.json", "it is a symbolic link"},
               {"theirs.json", "it belongs to another user (uid 4242)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StateFile file(dir.file(c.name));
    // For nowhere.json this means that the link itself counts: a check that follows links would
    // find nothing and report a first start.
    EXPECT_TRUE(file.exists()) << "no first start";
    // Each file goes through one read and two writes, the second with the further argument set, so
    // that neither form of write gets past the check.
    for (const auto& [what, step] :
         std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"cannot read", [&] { file.read(); }},
             {"cannot write", [&] { file.write("new content"); }},
             {"cannot write", [&] { file.write("new content", true); }}}) {
      try {
        step();
        ADD_FAILURE() << what;
      } catch (const StateFileError& e) {
        // The whole text is compared, for example "cannot read link.json: it is a symbolic link",
        // so each refusal names the operation, the file and the reason.
        EXPECT_EQ(e.text(), QStringLiteral("%1 %2: %3").arg(what, c.name, c.reason));
      }
    }
    EXPECT_EQ(file.keep_aside(), std::nullopt) << "nothing of the user's own to copy";
  }
  // This read goes through the link and so shows the content of the target.
  EXPECT_EQ(dir.read("link.json"), QByteArray("the user's own file"));
  EXPECT_EQ(QFile::permissions(target), target_mode);
  EXPECT_EQ(QFileInfo(dir.file("nowhere.json")).symLinkTarget(),
            QDir(elsewhere.path()).filePath("nothing"));
  // A write through the dangling link would have created this file.
  EXPECT_FALSE(QFileInfo::exists(QDir(elsewhere.path()).filePath("nothing")));
  EXPECT_EQ(dir.read("theirs.json"), QByteArray("their file"));
  EXPECT_EQ(QFileInfo(dir.file("theirs.json")).ownerId(), 4242u);
  EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target"})
      << "no temporary file beside a link's target";
  // QDir::System is needed for nowhere.json, since Qt lists broken links under that filter.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList{"link.json", "nowhere.json", "theirs.json"}));
}

// A state file every user may change is not read (anyone could have put another server in it);
// a save never leaves a state file writable by others, also under a umask of 002 and over a
// file that was.
TEST(StateFile, NoStateFileIsLeftWritableByOthers) {
  TempWorkDir dir;
  dir.write("shared.json", "[]");
  // The mode is set with chmod because the umask does not apply to it, so the file really ends up
  // as 0666.
  ASSERT_EQ(chmod(dir.file("shared.json").toLocal8Bit().constData(), 0666), 0);
  try {
    StateFile(dir.file("shared.json")).read();
    ADD_FAILURE() << "read a file every user may change";
  } catch (const StateFileError& e) {
    EXPECT_EQ(e.text(), "cannot read shared.json: every user may change it (mode 0666)");
  }
  // Under 002 a new file would normally get 0666 less 002, that is 0664, which the group may
  // write; the test wants 0644.
  const mode_t umask_before = umask(002);
  StateFile(dir.file("shared.json")).write("[1]");
  StateFile(dir.file("new.json")).write("[2]");
  // The umask belongs to the whole process, so it is put back before the first ASSERT that could
  // leave the test early.
  umask(umask_before);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("shared.json").toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the replaced file's mode without others' write";
  ASSERT_EQ(stat(dir.file("new.json").toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the umask's mode without the group's write";
  // Reading works now: the write has replaced mode 0666, which was refused above, with 0644.
  EXPECT_EQ(StateFile(dir.file("shared.json")).read(), QByteArray("[1]"));
}

// A link planted under the name of a kept copy, to a file of the user's with the same content,
// is none of the program's copies: it is neither taken for one nor narrowed to the owner.
TEST(StoreFiles, ALinkNamedLikeAKeptCopyIsNoCopy) {
  TempWorkDir dir;
  QTemporaryDir elsewhere;
  const QString target = QDir(elsewhere.path()).filePath("notes");
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::WriteOnly));
  t.write("{ broken");
  t.close();
  const QFile::Permissions shared = QFile::permissions(target);
  // Without read access for others at the start, a narrowing to the owner could go unnoticed by
  // the comparison at the end.
  ASSERT_TRUE(shared & QFile::ReadOther);
  // The link has the name pattern of a kept copy and leads to the same bytes as the broken file,
  // so a search by name and content alone would accept it and make no copy.
  ASSERT_TRUE(QFile::link(target, dir.file(SEEN_FILE + ".unreadable-20200101-000000")));
  dir.write(SEEN_FILE, "{ broken");

  std::optional<StateFileProblem> problem;
  SeenFile::load(StateFile(SEEN_FILE), &problem);
  ASSERT_TRUE(problem);
  ASSERT_TRUE(problem->kept_copy);
  EXPECT_FALSE(QFileInfo(*problem->kept_copy).isSymLink());
  EXPECT_EQ(dir.read(QFileInfo(*problem->kept_copy).fileName()), QByteArray("{ broken"));
  // Changing the mode by path would follow the link and hit the user's file, which is why the
  // target is checked here and not the link.
  EXPECT_EQ(QFile::permissions(target), shared);
}

// Every seed and every input that once failed the fuzz targets reads as the target wants.
TEST(StoreFiles, FuzzSeedsAndRegressionsRoundTrip) {
  {
    const auto inputs = fuzz_inputs("seen_file");
    // An empty set would make the loop pass without testing anything, for example if the inputs
    // were not found.
    EXPECT_FALSE(inputs.empty());
    for (const auto& [name, bytes] : inputs)
      EXPECT_TRUE(StateFileRoundTrips::seen_file(bytes)) << name.toStdString();
  }
  {
    // The replied list has inputs and a round trip of its own, so it gets the same check that
    // there is something to run.
    const auto inputs = fuzz_inputs("replied_file");
    EXPECT_FALSE(inputs.empty());
    for (const auto& [name, bytes] : inputs)
      EXPECT_TRUE(StateFileRoundTrips::replied_file(bytes)) << name.toStdString();
  }
}
