// SPDX-License-Identifier: GPL-3.0-or-later
// One program per working directory.
#include "ReadOnlyDirectory.h"
#include "WorkingDirectoryLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSysInfo>
#include <QTemporaryDir>
#include <functional>

// take() answers with an empty optional when the program may go on, and with a message for the
// user when it may not, so std::nullopt reads as success throughout these tests.
TEST(WorkingDirectoryLock, ASecondProgramIsToldWhoHoldsTheDirectory) {
  QTemporaryDir dir;
  WorkingDirectoryLock first, second;
  EXPECT_EQ(first.take(dir.path()), std::nullopt);
  // Both locks belong to one process, so the file names the very process that is asking. The
  // refusal must come all the same, because first still holds the lock; a file with the same
  // number that no lock object holds is taken over in a later test.
  const std::optional<QString> busy = second.take(dir.path());
  ASSERT_TRUE(busy.has_value());
  EXPECT_TRUE(busy->startsWith(
      QStringLiteral("Corvantis is already running in this directory (process %1 on ")
          .arg(QCoreApplication::applicationPid())))
      << busy->toStdString();
  EXPECT_TRUE(busy->contains("\n\n" + QDir(dir.path()).absolutePath() + "\n\n"));
  // Hidden entries are listed too, so a stray dot file from the refused attempt would also fail
  // this.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{WorkingDirectoryLock::FILE_NAME})
      << "the refused program leaves nothing behind";

  first.release();
  EXPECT_EQ(second.take(dir.path()), std::nullopt) << "a released lock can be taken";
  // Another directory is another lock.
  QTemporaryDir other;
  // second still holds the first directory here, so the two locks are held side by side.
  EXPECT_EQ(first.take(other.path()), std::nullopt);
}

TEST(WorkingDirectoryLock, ALockLeftByAProgramThatDiedIsTakenOver) {
  QTemporaryDir dir;
  // A real child process gives the lock file a process number that is truly gone by the time the
  // parent tries.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ends without releasing, as a crash would.
    WorkingDirectoryLock lock;
    // _exit skips destructors. A normal return would release the lock, let the child's copy of dir
    // delete the directory the parent still needs, and carry on with the remaining tests in the
    // child. Exit code 0 means the lock was taken.
    _exit(lock.take(dir.path()) ? 1 : 0);
  }
  int status = 0;
  // Waiting also reaps the child; until then its process number stays in use and the holder could
  // still seem to exist.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Shows that the file outlived its owner, so the take below is a takeover and not a first lock.
  ASSERT_TRUE(QFile::exists(QDir(dir.path()).filePath(WorkingDirectoryLock::FILE_NAME)));
  WorkingDirectoryLock lock;
  EXPECT_EQ(lock.take(dir.path()), std::nullopt);
}

TEST(WorkingDirectoryLock, LocksThatNoProgramCanHoldAreTakenOver) {
  const struct {
    const char* what;
    QByteArray content;  // %1: this process's number, %2: this host
    qint64 age_s;
    bool taken;
  } cases[] = {
      // Process numbers repeat: a lock naming this very process is left over.
      {"this process", "%1\ncorvantis\n%2\n", 0, true},
      // Cut short while being written: nobody's, once it is not fresh.
      {"an empty lock", "", 60, true},
      {"an empty lock being written", "", 0, false},
      {"another host's lock", "1\ncorvantis\nelsewhere.example\n", 60, false},
  };
  // Age alone does not free a lock: at 60 seconds the empty file is taken over, but the one naming
  // another host is still refused.
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(WorkingDirectoryLock::FILE_NAME);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString::fromUtf8(c.content)
                   .replace("%1", QString::number(QCoreApplication::applicationPid()))
                   .replace("%2", QSysInfo::machineHostName())
                   .toUtf8());
    file.close();
    // The time is set in a second opening, after close() has flushed the text; a later write would
    // move the modification time back to now. An age_s of 60 dates the file one minute ago.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-c.age_s),
                                 QFileDevice::FileModificationTime));
    file.close();
    WorkingDirectoryLock lock;
    const std::optional<QString> busy = lock.take(dir.path());
    EXPECT_EQ(!busy.has_value(), c.taken) << c.what;
    if (busy) {
      EXPECT_TRUE(busy->contains("delete the file " + path)) << busy->toStdString();
    }
  }
}

TEST(WorkingDirectoryLock, ADirectoryWhereNoLockCanBeMadeDoesNotStopTheProgram) {
  QTemporaryDir dir;
  ReadOnlyDirectory read_only(dir.path());
  WorkingDirectoryLock lock;
  // An empty optional therefore does not prove that a lock file exists.
  EXPECT_EQ(lock.take(dir.path()), std::nullopt);
  EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(WorkingDirectoryLock::FILE_NAME)));
}

// A lock file that another user who can write the directory planted: a link (QLockFile would
// read through it, and take it over when the file it leads to is old), or a file of their own.
// Neither is read or taken over; the program says why it does not start there.
TEST(WorkingDirectoryLock, ALockThatIsALinkOrAnotherUsersIsNotTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // Kept apart from the directories under test and alive for the whole test, so the target can
  // still be read after the loop.
  QTemporaryDir elsewhere;
  const QString target = QDir(elsewhere.path()).filePath("old-file");
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::WriteOnly));
  t.write("not a lock");
  t.close();
  ASSERT_TRUE(t.open(QIODevice::ReadWrite));
  ASSERT_TRUE(
      t.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
  t.close();
  const struct {
    const char* what;
    const char* reason;
    // Returns void because the ASSERT macros need that; a failed one leaves only this function,
    // not the test.
    std::function<void(const QString& path)> plant;
  } cases[] = {
      {"a link to an old file", "it is a symbolic link",
       [&](const QString& path) { ASSERT_TRUE(QFile::link(target, path)); }},
      {"another user's lock of a process that is gone", "it belongs to another user (uid 4242)",
       [](const QString& path) {
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         // With this host's name and the number of no running process, the content alone would
         // pass for a left-over lock, so the refusal has to come from the owner.
         f.write(QStringLiteral("999999999\ncorvantis\n%1\n")
                     .arg(QSysInfo::machineHostName())
                     .toUtf8());
         f.close();
         // The uid is repeated in the expected reason above; change both together.
         ASSERT_EQ(chown(QFile::encodeName(path).constData(), 4242, 4242), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(WorkingDirectoryLock::FILE_NAME);
    c.plant(path);
    const QFileInfo planted(path);
    WorkingDirectoryLock lock;
    const std::optional<QString> refused = lock.take(dir.path());
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->startsWith("Corvantis cannot use this directory:\n\n" +
                                    QDir(dir.path()).absolutePath() + "\n\n"))
        << refused->toStdString();
    EXPECT_TRUE(refused->contains(path + " is not one of Corvantis's own: " + c.reason))
        << refused->toStdString();
    const QFileInfo after(path);
    EXPECT_EQ(after.isSymLink(), planted.isSymLink());
    EXPECT_EQ(after.ownerId(), planted.ownerId());
  }
  // Read back after every case, to show that nothing was written through the link.
  QFile left(target);
  ASSERT_TRUE(left.open(QIODevice::ReadOnly));
  EXPECT_EQ(left.readAll(), QByteArray("not a lock"));
}
