// SPDX-License-Identifier: GPL-3.0-or-later
// A full disk: every write that does not reach the disk whole is a failed write, reported as
// one, and the file it was to replace stays as it was.
#include "AccountsFile.h"
#include "CorvantisApp.h"
#include "MemoryCredentialStore.h"
#include "RecordingDialogs.h"
#include "RepliedFile.h"
#include "SeenFile.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

namespace {

// A small tmpfs of the test's own as the working directory (mounting needs root, which the
// tests have in CI), to be filled to its last page.
class SmallDisk {
 public:
  // The old working directory is read here, before the body changes it, so the destructor can go
  // back to it.
  SmallDisk() : previous_(QDir::currentPath()) {
    // The tmpfs covers the temporary directory and holds 64 KiB, which is 16 pages where a page is
    // 4096 bytes, so filling it is quick.
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=64k,mode=0700") != 0) {
      // Only the reason is kept here; the test body reads it and skips itself.
      why_not_ = QStringLiteral("cannot mount a small tmpfs here (%1); this test needs root")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
      return;
    }
    mounted_ = true;
    QDir::setCurrent(dir_.path());
  }
  // Leaves the directory before detaching the mount. This body runs before `dir_` is destroyed, so
  // the temporary directory is an ordinary one again when it is removed.
  ~SmallDisk() {
    QDir::setCurrent(previous_);
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
  }
  // A copy would unmount the same directory a second time.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const QString& why_not() const { return why_not_; }
  QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  // A failed ASSERT ends only this method, not the test that called it. The flush matters because
  // QFile buffers: a lack of space could otherwise go unnoticed until the file is closed.
  void write(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
    ASSERT_TRUE(f.flush());
  }
  // Takes every page that is left: a new file cannot get its first byte.
  void fill() const {
    // Unbuffered, so the result of each write tells what the disk took and not what a buffer
    // accepted.
    QFile f(file("filler"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray chunk(4096, 'f');
    while (f.write(chunk) == chunk.size()) {
    }
    // The last chunk may have been refused or cut short; single bytes use up whatever is left.
    while (f.write("f", 1) == 1) {
    }
  }
  // Every name in the directory with its content.
  std::map<QString, QByteArray> contents() const {
    // The map sorts by name, so two snapshots compare equal whatever the listing order. Hidden
    // files are listed too, to catch a temporary file whose name starts with a dot.
    std::map<QString, QByteArray> out;
    for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden)) {
      QFile f(file(name));
      // The marker keeps a file that cannot be opened apart from an empty one.
      out[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    return out;
  }

 private:
  QString previous_;
  QTemporaryDir dir_;
  bool mounted_ = false;
  QString why_not_;
};

Account account(const char* email, const char* password) {
  Account a = DEFAULTS;
  a.email = QString::fromUtf8(email);
  a.password = QString::fromUtf8(password);
  return a;
}

const QString NO_SPACE = QStringLiteral("No space left on device");

}  // namespace

TEST(FullDisk, NoStateFileOrExportIsEmptiedAndEachFailureIsReported) {
  SmallDisk disk;
  // Has to come before fill(): without the mount, file() names a place in the ordinary temporary
  // directory, and filling would go on until that disk was full.
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not().toStdString();
  const QString today = QDate::currentDate().toString("yyyyMMdd");
  disk.write(CONFIG_FILE, AccountsFile::serialize({account("a@x", ""), account("b@x", "")}));
  disk.write(SEEN_FILE, "{\"a@x\": [{\"id\": \"<1@x>\", \"ts\": \"" + today.toUtf8() + "\"}]}");
  disk.write(REPLIED_FILE, "[\"<r@x>\"]");
  disk.write("accounts.csv", "an earlier export");
  disk.write("broken.json", "{ broken");
  // Comes after the files above, which would find no room otherwise. The snapshot taken next
  // includes the filler.
  disk.fill();
  const std::map<QString, QByteArray> before = disk.contents();

  auto store = std::make_shared<MemoryCredentialStore>();
  auto dialogs = std::make_shared<RecordingDialogs>();
  // Declared after `disk` and before `app`, so the app goes first, then its window, and the mount
  // last.
  QWidget root;
  CorvantisApp app(&root, AppServices{store, dialogs});
  root.show();  // the start's boxes come over the window once it is on screen
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  wait_until([&] { return app.ui_queue().pending() == 0; });
  {
    SCOPED_TRACE("the save of the seen store at start");
    const auto warnings = dialogs->of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text,
              "Could not save the list of messages already seen: cannot write "
              "seen_emails.json: " +
                  NO_SPACE);
    // Reading still works on a full disk: both accounts written above are loaded.
    EXPECT_EQ(app.status_var.value(), QStringLiteral("Loaded 2 account(s)"));
    EXPECT_EQ(disk.contents(), before);
  }

  // The warning at start is already recorded, so back() has an element; a case that shows no box
  // of its own would get that old text and fail.
  const auto last_box = [&] {
    return dialogs->shown.back().title + ": " + dialogs->shown.back().text;
  };
  // The cases run in this order on one app, and its changes in memory add up; only the disk has to
  // stay the same.
  const struct {
    const char* what;
    std::function<void()> write;
    std::function<QString()> report;
    QString expected;
  } cases[] = {
      {"💾 Save",
       [&] {
         app.grid->add_row(account("c@x", "pc"));
         app.save_accounts_to_file();
       },
       last_box, "Error: Failed to save: cannot write email_accounts.json: " + NO_SPACE},
      {"the seen store at the end of a check",
       [&] {
         app.seen_ids.append("b@x", "<2@x>", today);
         app.save_seen();
       },
       [&] { return app.status_var.value(); },
       "❌ Could not save the list of messages already seen: cannot write seen_emails.json: " +
           NO_SPACE},
      {"the replied set after a reply",
       [&] {
         app.replied_ids.insert("<new@x>");
         app.save_replied();
       },
       [&] { return app.status_var.value(); },
       "❌ Could not save the list of messages replied to: cannot write replied_emails.json: " +
           NO_SPACE},
      {"📤 Export CSV over an earlier export",
       [&] {
         // The path is absolute, yet the expected message names just the file.
         dialogs->paths.push_back(disk.file("accounts.csv"));
         app.export_csv();
       },
       last_box, "Export Error: Failed to export CSV:\n\ncannot write accounts.csv: " + NO_SPACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.write();
    EXPECT_EQ(c.report(), c.expected);
    EXPECT_EQ(disk.contents(), before) << "every file whole, and no temporary file left";
  }

  // A copy kept aside that could not be written whole is no copy.
  EXPECT_EQ(StateFile(disk.file("broken.json")).keep_aside(), std::nullopt);
  // A partial copy would show up here as an additional name.
  EXPECT_EQ(disk.contents(), before);
}
