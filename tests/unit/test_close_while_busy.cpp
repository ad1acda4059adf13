// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the main window while messages are being deleted (or a reply sent) asks first and
// names that work; No keeps it running. With nothing in flight the window closes at once.
#include "CloseConfirmation.h"
#include "CorvantisApp.h"
#include "DovecotMailbox.h"
#include "MemoryCredentialStore.h"
#include "RecordingDialogs.h"
#include "ScriptedServer.h"
#include "TempWorkDir.h"
#include "Wait.h"
#include "WorkInFlight.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

// Checks that the main window's close asks a yes/no question while work is in flight and goes
// through unasked otherwise. The first two tests drive the confirmation alone: they begin and end
// entries in a WorkInFlight, script the answers in RecordingDialogs and compare the recorded
// question word for word. The fixture then runs the whole program and starts real deletions,
// against scripted servers or the test Dovecot. Each of those goes through one helper that closes
// during the work, answers No, waits for the outcome and closes again.
TEST(CloseConfirmation, AsksOnlyWhileWorkIsInFlight) {
  QWidget window;
  window.show();
  WorkInFlight work;
  RecordingDialogs dialogs;
  CloseConfirmation confirmation(&window, work, dialogs);
  EXPECT_TRUE(confirmation.may_close());
  EXPECT_TRUE(dialogs.shown.empty());

  const WorkInFlight::Id send =
      work.begin(WorkInFlight::Kind::Send, "Sending the reply \"Re: x\" to a@x.test");
  const WorkInFlight::Id deletion =
      work.begin(WorkInFlight::Kind::Deletion, "Deleting 3 email(s) from the server");
  // Taken in order: the No goes to the window's close, the Yes to the direct may_close() call
  // further down.
  dialogs.answers = {false, true};
  // The test does not call may_close() here: the window's own close must reach the confirmation
  // built on it.
  window.close();  // No: the close is refused
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, "yes_no");
  EXPECT_TRUE(dialogs.shown[0].default_no) << "Enter must keep the program running";
  EXPECT_EQ(dialogs.shown[0].owner, &window);
  EXPECT_EQ(dialogs.shown[0].title, "Quit Corvantis?");
  EXPECT_EQ(dialogs.shown[0].text,
            "Still running:\n\n• Sending the reply \"Re: x\" to a@x.test\n• Deleting 3 email(s) "
            "from the server\n\nQuitting now stops it where it is: a reply may not go out, a "
            "deletion may be left half done.\n\nQuit anyway?");
  EXPECT_TRUE(confirmation.may_close());  // Yes

  work.end(send);
  work.end(deletion);
  work.end(deletion);  // twice: no harm
  window.close();
  EXPECT_FALSE(window.isVisible());
  // The refused close and the direct call make two; the last close, with no work left, added none.
  EXPECT_EQ(dialogs.shown.size(), 2u);
}

// The question names only what the running work can suffer.
TEST(CloseConfirmation, SaysWhatQuittingCutsOffForTheWorkThatRuns) {
  using Kind = WorkInFlight::Kind;
  // Two sends name their consequence once. In the last case the deletion begins first, yet the
  // reply's consequence still comes first: that order is fixed, while the list of running work
  // follows the order of begin().
  const struct {
    std::vector<Kind> running;
    QString consequence;
  } cases[] = {
      {{Kind::Send}, "a reply may not go out."},
      {{Kind::Send, Kind::Send}, "a reply may not go out."},
      {{Kind::Deletion}, "a deletion may be left half done."},
      {{Kind::Deletion, Kind::Send}, "a reply may not go out, a deletion may be left half done."},
  };
  for (const auto& c : cases) {
    QWidget window;
    WorkInFlight work;
    RecordingDialogs dialogs;
    CloseConfirmation confirmation(&window, work, dialogs);
    QStringList listed;
    for (Kind kind : c.running) {
      const QString what = kind == Kind::Send ? "Sending the reply \"Re: x\" to a@x.test"
                                              : "Deleting 3 email(s) from the server";
      work.begin(kind, what);
      listed << "• " + what;
    }
    dialogs.answers = {false};
    EXPECT_FALSE(confirmation.may_close());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Still running:\n\n" + listed.join('\n') +
                                         "\n\nQuitting now stops it where it is: " + c.consequence +
                                         "\n\nQuit anyway?");
  }
}

// The question says what runs while it is up: a send that fails meanwhile (its "Send Failed"
// box comes over the question) takes it back, and it is asked again with what still runs, or,
// with nothing left, not at all: the program stays, and a close then ends it at once.
TEST(CloseConfirmation, TheQuestionStaysTrueWhileItIsUp) {
  const QString send = "Sending the reply \"Re: x\" to a@x.test";
  const QString deletion = "Deleting 3 email(s) from the server";
  const struct {
    const char* name;
    bool deletion_too;
    QStringList asked;  // what each question listed, in turn
  } cases[] = {
      {"a deletion still runs", true, {"• " + send + "\n• " + deletion, "• " + deletion}},
      {"nothing runs any more", false, {"• " + send}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.show();
    WorkInFlight work;
    RecordingDialogs dialogs;
    CloseConfirmation confirmation(&window, work, dialogs);
    const WorkInFlight::Id sending = work.begin(WorkInFlight::Kind::Send, send);
    if (c.deletion_too) work.begin(WorkInFlight::Kind::Deletion, deletion);
    dialogs.while_up = [&](const RecordingDialogs::Shown& box) {
      if (box.title != "Quit Corvantis?" || !box.text.contains(send)) return;
      work.end(sending);  // as the send's outcome does, with its box
      dialogs.show_error(&window, "Send Failed", "Could not send reply:\n\nrefused");
    };
    dialogs.answers = {false};
    window.close();
    EXPECT_TRUE(window.isVisible());
    QStringList asked, titles;
    for (const auto& box : dialogs.shown) {
      titles << box.title;
      if (box.kind == "yes_no") asked << box.text.section("\n\n", 1, 1);  // the list of what runs
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(titles.at(1), "Send Failed") << "over the first question";
    EXPECT_EQ(dialogs.answers.empty(), c.deletion_too) << "only a question still up is answered";
    if (!c.deletion_too) {
      window.close();
      EXPECT_FALSE(window.isVisible()) << "nothing runs: the close ends at once";
      EXPECT_EQ(dialogs.of_kind("yes_no").size(), 1u);
    }
  }
}

// The same with the program's message boxes: the question on the screen is closed and the new
// one lists what still runs.
TEST(CloseConfirmation, AMessageBoxQuestionIsAskedAgainWhenTheWorkChanges) {
  QWidget window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  WorkInFlight work;
  MessageBoxDialogs boxes;
  CloseConfirmation confirmation(&window, work, boxes);
  const WorkInFlight::Id sending = work.begin(WorkInFlight::Kind::Send, "Sending the reply");
  work.begin(WorkInFlight::Kind::Deletion, "Deleting 3 email(s) from the server");
  QStringList seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!question || (!seen.isEmpty() && seen.last() == question->text())) return;
    seen << question->text();
    if (question->text().contains("Sending the reply"))
      work.end(sending);
    else
      question->button(QMessageBox::No)->click();
  });
  poll.start(20);
  QTimer give_up;  // a question still up after 10 s is closed
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  give_up.start(10000);
  EXPECT_FALSE(confirmation.may_close());
  ASSERT_EQ(seen.size(), 2) << seen.join("\n---\n").toStdString();
  EXPECT_FALSE(seen[1].contains("Sending the reply"));
  EXPECT_TRUE(seen[1].contains("• Deleting 3 email(s) from the server"));
}

namespace {

// The program, whose message list is filled by the test.
struct BusyFixture : testing::Test {
  TempWorkDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  QWidget root;
  // Declared last so that it is destroyed first, while the root widget, the dialogs and the
  // directory still exist.
  std::unique_ptr<CorvantisApp> app;

  // Not in SetUp, because each test needs its own IMAP limits when the program is built.
  void start(const ImapSettings& imap) {
    app = std::make_unique<CorvantisApp>(
        &root, AppServices{std::make_shared<MemoryCredentialStore>(), dialogs, nullptr, imap});
    root.show();
  }

  static EmailRecord record(const Account& account, const QString& subject, const QString& id) {
    EmailRecord r;
    r.subject = subject;
    r.message_id = id;
    r.folder = "INBOX";
    r._acc_data = account;
    return r;
  }
  // Only the IMAP side points at the test's server on this machine; the other fields keep their
  // defaults.
  static Account account_on(quint16 port) {
    Account a = DEFAULTS;
    a.email = "u@x";
    a.password = "p";
    a.imap_server = "127.0.0.1";
    a.imap_port = QString::number(port);
    return a;
  }
  // The item id must exist, since the record and the account are dereferenced unchecked. Ids count
  // the added records from E1, so "E3" is the third one.
  void delete_item(const QString& iid) {
    const ItemRef item = app->items.ref(iid);
    app->delete_single_email(item, *app->items.record(item), *app->items.account(item), {});
  }

  // Right after `start`, closing asks and names `running`; No keeps the window. Once `handled`
  // holds (the outcome is in), the window closes without another question.
  void expect_close_asks_while(const std::function<void()>& start, const QString& running,
                               const std::function<bool()>& handled) {
    // A test calls this several times, and each call ends with the window closed.
    root.show();
    start();
    // Counted after start(), because a command may ask a question of its own there, as the batch
    // deletion does; only the close's question may add to the count.
    const std::size_t asked = dialogs->of_kind("yes_no").size();
    // Set after start(), which may have put its own answers in the same list.
    dialogs->answers = {false};
    root.close();
    EXPECT_TRUE(root.isVisible()) << running.toStdString();
    ASSERT_EQ(dialogs->of_kind("yes_no").size(), asked + 1) << running.toStdString();
    const RecordingDialogs::Shown question = dialogs->of_kind("yes_no").back();
    EXPECT_TRUE(question.default_no);
    // The line break after the entry makes the match cover the whole line, not just its beginning.
    EXPECT_TRUE(question.text.contains("• " + running + "\n")) << question.text.toStdString();

    // The work must have ended by the time its outcome can be seen, or the close below would ask
    // again.
    ASSERT_TRUE(wait_until(handled, 15000)) << running.toStdString();
    root.close();
    EXPECT_FALSE(root.isVisible()) << running.toStdString();
    EXPECT_EQ(dialogs->of_kind("yes_no").size(), asked + 1) << running.toStdString();
  }
  // An empty text matches on the title alone. The search covers every box since the program was
  // built, so a caller needs a title or text that no earlier command has shown.
  bool box_shown(const QString& title, const QString& text = {}) const {
    for (const auto& s : dialogs->shown)
      if (s.title == title && (text.isEmpty() || s.text == text)) return true;
    return false;
  }
};

}  // namespace

// Each deletion command and each way it ends: the batch, the single one failing, the single
// one without a Message-ID (which ends before any connection).
TEST_F(BusyFixture, ADeletionInFlightMakesTheCloseAsk) {
  // One second each, so that a failure arrives well within the 15 seconds the helper waits.
  ImapSettings short_limits;
  short_limits.connect_timeout_ms = 1000;
  short_limits.idle_timeout_ms = 1000;
  start(short_limits);
  ScriptedServer batch_server({"W"}, {}, {}, ScriptedServer::Start::Plain);
  ScriptedServer single_server({"W"}, {}, {}, ScriptedServer::Start::Plain);
  // These become E1 to E4. The first two go to the batch server, the others to a server of their
  // own, so the batch and the single deletions do not share one.
  app->_add_email_batch({record(account_on(batch_server.port()), "one", "<1@x>"),
                         record(account_on(batch_server.port()), "two", "<2@x>"),
                         record(account_on(single_server.port()), "Lunch", "<3@x>"),
                         record(account_on(single_server.port()), "no id", "")});

  expect_close_asks_while(
      [&] {
        app->email_grid->selection().select_all(2, 5);  // the first two rows
        dialogs->answers = {true};                      // delete them
        app->delete_selected_emails();
      },
      "Deleting 2 email(s) from the server",
      [&] { return app->status_var.value().startsWith("✅ Deleted 0 email(s) · ❌ 2 failed"); });
  expect_close_asks_while([&] { delete_item("E3"); },
                          "Deleting the email \"Lunch\" from the server",
                          [&] { return box_shown("Delete Failed"); });
  // Although this deletion needs no connection, it must not finish inside the call: the close that
  // follows still has to find it running.
  expect_close_asks_while([&] { delete_item("E4"); },
                          "Deleting the email \"no id\" from the server",
                          [&] { return box_shown("Error", "No Message-ID."); });
}

// The single command's two other ends, against the test Dovecot: not found, and deleted.
TEST_F(BusyFixture, ASingleDeletionFoundOrNotEndsItsPartInTheQuestion) {
  if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
  start(DovecotMailbox::settings());
  DovecotMailbox box;
  // Only this message is in the mailbox, so deleting E1 ends in "Not Found" and deleting E2
  // succeeds.
  box.add("INBOX", DovecotMailbox::message("here", "here@test"));
  app->_add_email_batch(
      {record(box.account(), "gone", "<gone@test>"), record(box.account(), "here", "<here@test>")});
  expect_close_asks_while([&] { delete_item("E1"); }, "Deleting the email \"gone\" from the server",
                          [&] { return box_shown("Not Found"); });
  // Success is awaited through the status line rather than a box.
  expect_close_asks_while(
      [&] { delete_item("E2"); }, "Deleting the email \"here\" from the server",
      [&] { return app->status_var.value() == "✅ Email deleted from server."; });
}
