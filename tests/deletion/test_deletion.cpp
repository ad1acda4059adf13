// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting messages on the test Dovecot, from the list and from a viewer, and against a
// scripted server that stops answering.
#include "CorvantisApp.h"
#include "EmailViewerWindow.h"
#include "MailServers.h"
#include "MemoryCredentialStore.h"
#include "MessageDeleter.h"
#include "RecordingDialogs.h"
#include "ScriptedServer.h"
#include "SearchBox.h"
#include "TempWorkDir.h"
#include "ThemedButton.h"
#include "Wait.h"
#include "WindowSystemClose.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace {

// Holds one program instance per test, with recorded dialogs in place of real ones. The order of
// the members matters: app is declared last, so it is destroyed first, while root, whose address
// it was given, still exists.
struct DeletionFixture : testing::Test {
  TempWorkDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  QWidget root;
  std::unique_ptr<CorvantisApp> app;

  // Kept apart from SetUp() so that a derived fixture can build the program with its own IMAP
  // limits.
  void start(ImapSettings imap = DovecotMailbox::settings()) {
    app = std::make_unique<CorvantisApp>(
        &root, AppServices{std::make_shared<MemoryCredentialStore>(), dialogs, nullptr, imap});
  }
  void SetUp() override {
    // The skip returns from this function before start(), which leaves app null; GoogleTest then
    // leaves out the test body, so no test meets the null pointer.
    if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
    start();
  }

  // The identifier goes in exactly as given, angle brackets included or missing. The whole account
  // travels in the record, so two records may share an address and still differ in password, which
  // the tests of refused logins rely on.
  static EmailRecord record(const Account& account, const QString& subject, const QString& id,
                            const QString& folder = "INBOX") {
    EmailRecord r;
    r.subject = subject;
    r.message_id = id;
    r.folder = folder;
    r.account = account.email;
    r._acc_data = account;
    return r;
  }
  // Selects every row and presses "🗑 Delete Selected"; waits for the outcome.
  void delete_all() {
    // The selection is made by row count and not through the view, so a search filter set
    // beforehand does not shrink it.
    app->email_grid->selection().select_all(app->email_grid->num_rows(), 5);
    app->delete_selected_emails();
    // This waits for the end of the batch, not for success: a batch in which everything failed
    // also ends in "✅ Deleted 0 email(s)". A timeout here leaves only this helper, and the calling
    // test goes on to its own checks.
    ASSERT_TRUE(wait_until([&] { return app->status_var.value().startsWith("✅ Deleted"); }, 60000))
        << app->status_var.value().toStdString();
  }
  // Finds the newest dialog of a kind by walking the record backwards, which skips the questions
  // and boxes of other kinds. The pointer leads into the recorder's own list, so read it before
  // further dialogs are shown.
  const RecordingDialogs::Shown* last(const QString& kind) const {
    const auto& shown = dialogs->shown;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }
};

}  // namespace

// Batch and single deletion on each server.
struct DeletionOn : DeletionFixture, testing::WithParamInterface<MailServer> {
  void SetUp() override {
    // Checked ahead of the base SetUp(), which asks only about Dovecot and then builds the
    // program.
    REQUIRE_MAIL_SERVER(GetParam());
    DeletionFixture::SetUp();
  }
};

// The empty first argument gives the instances no name prefix; each server in MAIL_SERVERS gets
// its own run of every DeletionOn test.
INSTANTIATE_TEST_SUITE_P(, DeletionOn, testing::ValuesIn(MAIL_SERVERS), mail_server_case_name);

// Counts go by list row, not by message or by error line. Of six rows, two are deleted ("first"
// and "second"), which removes three messages because "first" has a copy. The other four fail but
// give three error lines, since both rows of the refused account share one.
TEST_P(DeletionOn, ABatchOverTwoAccountsOneRefusingItsLogin) {
  const auto mine_box = mailbox_on(GetParam()), other_box = mailbox_on(GetParam());
  TestMailbox &mine = *mine_box, &other = *other_box;
  mine.add("INBOX", TestMailbox::message("first", "d1@test"));
  mine.add("INBOX", TestMailbox::message("first, a copy", "d1@test"));  // same Message-ID
  mine.add("INBOX", TestMailbox::message("second", "d2@test"));
  mine.add("INBOX", TestMailbox::message("kept", "keep@test"));
  Account refused = other.account();
  // Only the copy in `refused` is spoilt; other.account() still has the right password.
  refused.password = "wrong";
  const Account account = mine.account();
  app->_add_email_batch({record(account, "first", "<d1@test>"),
                         record(refused, "theirs", "<o1@test>"),
                         record(account, "second", "<d2@test>"),
                         record(account, "made up", "<1@" + account.email + ">"),
                         record(account, "", ""),  // an error row
                         record(refused, "theirs too", "<o2@test>")});
  app->email_search()->setText("first");  // hidden rows with a selected cell go too
  delete_all();

  // The question is the first dialog of the test, so it is at the front, while the warning about
  // failures comes after it.
  const auto* question = &dialogs->shown.front();
  EXPECT_EQ(question->kind, "yes_no");
  EXPECT_EQ(question->title, "⚠️ Confirm Deletion");
  EXPECT_TRUE(question->default_no) << "Enter must not delete";
  // Five subjects are listed and the rest are counted: 6 - 5 gives "...and 1 more". The empty
  // subject appears as "?".
  EXPECT_EQ(question->text,
            "Permanently delete 6 email(s) from the server?\n\n  • first\n  • theirs\n  • second\n"
            "  • made up\n  • ?\n  ...and 1 more\n\nThis CANNOT be undone.");
  EXPECT_EQ(mine.message_ids("INBOX"), QStringList{"<keep@test>"})
      << "both copies and the second message are gone, nothing else";
  // After a batch the failed rows leave the list as well, and their data with them. A failed
  // single deletion, by contrast, keeps its row.
  EXPECT_EQ(app->email_grid->num_rows(), 0);
  EXPECT_TRUE(app->items.email_full_data.isEmpty());
  EXPECT_EQ(app->status_var.value(), "✅ Deleted 2 email(s) · ❌ 4 failed · 0 remaining");
  const auto* box = last("warning");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title, "Some Deletions Failed");
  const QStringList lines = box->text.split('\n');
  // Two counts, a blank line and three errors make six lines. The login failure is reported once
  // for the account, not once for each of its two messages.
  ASSERT_EQ(lines.size(), 6) << box->text.toStdString();
  EXPECT_EQ(lines.mid(0, 3), QStringList({"Deleted: 2", "Failed: 4", ""}));
  EXPECT_EQ(lines[3], "Not found on server: made up");
  EXPECT_EQ(lines[4], "No Message-ID for: ?");
  EXPECT_TRUE(lines[5].startsWith("Connection to " + other.account().email + " failed: "))
      << lines[5].toStdString();
}

// Four records, two outcomes each way: the identifiers with a quote, a backslash or accented
// letters must still find their messages, while the one with a line break and the one in the
// read-only folder must fail.
TEST_F(DeletionFixture, HostileAndForeignMessageIdsAndAReadOnlyFolder) {
  DovecotMailbox box;
  box.make_folder("Archive", /*read_only=*/true);
  box.add("INBOX", DovecotMailbox::message("quoted", "a\"b\\c@test"));
  box.add("INBOX", DovecotMailbox::message("foreign", "r\u00e9sum\u00e9@test"));
  // This message has the identifier that the "inject" record starts with, so a search value cut
  // off at the quotation mark would find it and delete it.
  box.add("INBOX", DovecotMailbox::message("innocent", "x@test"));
  box.add("Archive", DovecotMailbox::message("archived", "arch@test"));
  const Account a = box.account();
  // A Message-ID built to end the SEARCH and start a command of its own finds nothing.
  app->_add_email_batch({record(a, "quoted", "<a\"b\\c@test>"),
                         record(a, "foreign", QString::fromUtf8("<r\u00e9sum\u00e9@test>")),
                         record(a, "inject", "<x@test>\" \r\nA9 STORE 1:* +FLAGS (\\Deleted)"),
                         record(a, "archived", "<arch@test>", "Archive")});
  delete_all();
  EXPECT_EQ(box.message_ids("INBOX"), QStringList{"<x@test>"})
      << "the quoted and the foreign one are gone, not the innocent";
  // The archived message was found but could not be removed, so its error names the folder instead
  // of saying "Not found on server".
  EXPECT_EQ(box.message_ids("Archive"), QStringList{"<arch@test>"});
  EXPECT_EQ(app->status_var.value(), "✅ Deleted 2 email(s) · ❌ 2 failed · 0 remaining");
  const QString text = last("warning")->text;
  EXPECT_TRUE(text.contains("Not found on server: inject")) << text.toStdString();
  EXPECT_TRUE(text.contains("archived: the folder Archive is read-only")) << text.toStdString();
}

// A Message-ID field is anything a sender wrote, and the server's search matches every field
// that contains the value: only the message whose field is exactly the record's goes, also
// from the single command, and a message another client flagged for deletion stays. A folded
// field is found; a blank one, one that is not UTF-8 and a made-up identifier match nothing.
TEST_F(DeletionFixture, OnlyTheExactMessageGoesWhateverItsMessageId) {
  DovecotMailbox box;
  const Account a = box.account();
  // A real message gets this text as its field further down, so the record that carries it fails
  // although the mailbox holds an exact match.
  const QByteArray made_up = (a.email + "-7").toUtf8();
  // Writes the identifier field byte for byte, without adding brackets, so that a test can store
  // folded, blank and malformed fields.
  const auto raw = [](const QByteArray& subject, const QByteArray& id_field) {
    return "From: a@example.org\r\nSubject: " + subject + "\r\n" + id_field + "\r\n\r\nbody\r\n";
  };
  box.add("INBOX", raw("ordinary", "Message-ID: <keep@example.org>"));
  box.add("INBOX", raw("spam 1", "Message-ID: >"));
  box.add("INBOX", raw("spam 2", "Message-ID: @"));
  box.add("INBOX", raw("spam 3", "Message-ID: example.org>"));
  box.add("INBOX", raw("ordinary 2", "Message-ID: <keep2@example.org>"));
  // In IMAP a plain EXPUNGE removes every message flagged as deleted, so this one would vanish if
  // the program expunged the folder instead of its own message.
  box.add_flagged_deleted("INBOX", raw("flagged elsewhere", "Message-ID: <flagged@example.org>"));
  box.add("INBOX", raw("folded", "Message-ID:\r\n <f@example.org>"));
  box.add("INBOX", raw("blank", "Message-ID:   "));
  box.add("INBOX", raw("folded blank", "Message-ID:\r\n "));
  // The bytes E9 and E8 are not valid UTF-8 on their own. Both read back as the replacement
  // character U+FFFD, so two different messages look the same, and a record with that character
  // must match neither.
  box.add("INBOX", raw("latin 1", "Message-ID: <\xe9@example.org>"));
  box.add("INBOX", raw("latin 2", "Message-ID: <\xe8@example.org>"));
  box.add("INBOX", raw("looks made up", "Message-ID: " + made_up));
  app->_add_email_batch(
      {record(a, "spam 1", ">"), record(a, "spam 2", "@"), record(a, "spam 3", "example.org>"),
       record(a, "folded", "\r\n <f@example.org>"), record(a, "folded blank", "\r\n "),
       record(a, "latin 1", QString::fromUtf8("<\xef\xbf\xbd@example.org>")),
       record(a, "no Message-ID", QString::fromUtf8(made_up))});

  std::vector<bool> answers;
  // The list was empty before, so E1 is the first record of the batch, "spam 1", whose identifier
  // is a lone ">" that nearly every other field contains.
  const ItemRef first = app->items.ref("E1");
  app->delete_single_email(first, *app->items.record(first), *app->items.account(first),
                           [&](bool ok) { answers.push_back(ok); });
  ASSERT_TRUE(wait_until([&] { return !answers.empty(); }, 60000));
  EXPECT_TRUE(answers.front());
  EXPECT_EQ(app->status_var.value(), "✅ Email deleted from server.");
  // Twelve messages were added and one is gone. A match by substring would have taken the ordinary
  // ones too.
  EXPECT_EQ(box.count("INBOX"), 11);
  EXPECT_FALSE(box.message_ids("INBOX").contains(">"));

  delete_all();
  // Six rows were left: "spam 2", "spam 3" and "folded" are deleted, and the three others fail.
  EXPECT_EQ(app->status_var.value(), "✅ Deleted 3 email(s) · ❌ 3 failed · 0 remaining");
  EXPECT_EQ(last("warning")->text,
            "Deleted: 3\nFailed: 3\n\nNot found on server: folded blank\nNot found on server: "
            "latin 1\nNot found on server: no Message-ID");
  QStringList kept = {"<keep@example.org>",
                      "<keep2@example.org>",
                      "<flagged@example.org>",
                      "",
                      QString::fromUtf8(made_up),
                      QString::fromUtf8("<\xef\xbf\xbd@example.org>"),
                      QString::fromUtf8("<\xef\xbf\xbd@example.org>")};
  // The identifiers are compared in sorted order, not in the order the messages were added.
  kept.sort();
  EXPECT_EQ(box.message_ids("INBOX"), kept);
  // Of 12 messages 4 were deleted, which leaves 8. The list above names only seven, so the count
  // is what covers the eighth.
  EXPECT_EQ(box.count("INBOX"), 8) << "the folded blank one stays too";
}

// Twelve identifiers that the mailbox does not hold give twelve failures. The status counts them
// all, but the box names the first ten, "missing 0" to "missing 9", below its three heading lines.
TEST_F(DeletionFixture, TenErrorLinesAtMostAndFullCounts) {
  DovecotMailbox box;
  std::vector<EmailRecord> records;
  for (int i = 0; i < 12; ++i)
    records.push_back(record(box.account(), QStringLiteral("missing %1").arg(i),
                             QStringLiteral("<none%1@test>").arg(i)));
  app->_add_email_batch(records);
  delete_all();
  EXPECT_EQ(app->status_var.value(), "✅ Deleted 0 email(s) · ❌ 12 failed · 0 remaining");
  const QStringList lines = last("warning")->text.split('\n');
  EXPECT_EQ(lines.size(), 3 + 10);
  EXPECT_EQ(lines.last(), "Not found on server: missing 9");
}

// From a viewer: its Delete asks, deletes, removes the row, and the window closes 1.5 s later.
TEST_F(DeletionFixture, AViewersDeleteClosesItAfterTheDeletion) {
  DovecotMailbox box;
  box.add("INBOX", DovecotMailbox::message("viewed", "viewed@test"));
  app->_add_email_batch({record(box.account(), "viewed", "<viewed@test>")});
  const ItemRef item = app->items.ref("E1");
  // The QPointer turns null when the window is destroyed, which is how the test sees that the
  // viewer has closed.
  QPointer<EmailViewerWindow> viewer =
      new EmailViewerWindow(&root, *app->items.record(item), *app->items.account(item), *app, item);
  viewer->show();
  QTest::mouseClick(viewer->button("🗑 Delete"), Qt::LeftButton);
  EXPECT_EQ(dialogs->shown.back().title, "⚠️ Confirm Deletion");
  // The pointer is tested first because the viewer may be destroyed while this waits.
  ASSERT_TRUE(
      wait_until([&] { return viewer && !viewer->toolbar_status->text().isEmpty(); }, 60000));
  EXPECT_EQ(viewer->toolbar_status->text(), "🗑 Deleted from server");
  EXPECT_EQ(app->email_grid->num_rows(), 0);
  EXPECT_EQ(app->status_var.value(), "✅ Email deleted from server.");
  EXPECT_EQ(box.count("INBOX"), 0);
  ASSERT_TRUE(wait_until([&] { return viewer.isNull(); }));

  // A viewer of an earlier run deletes its own message, not the new E1.
  box.add("INBOX", DovecotMailbox::message("mine", "mine@test"));
  box.add("INBOX", DovecotMailbox::message("new E1", "other@test"));
  app->_add_email_batch({record(box.account(), "mine", "<mine@test>")});
  // The id is read from the row instead of being assumed. The reference is taken before the reset,
  // and the viewer keeps it while the list is refilled.
  const ItemRef old = app->items.ref(app->email_grid->row_meta(0));
  viewer =
      new EmailViewerWindow(&root, *app->items.record(old), *app->items.account(old), *app, old);
  app->reset_message_list();
  app->_add_email_batch({record(box.account(), "new E1", "<other@test>")});
  QTest::mouseClick(viewer->button("🗑 Delete"), Qt::LeftButton);
  EXPECT_TRUE(dialogs->shown.back().text.contains("Subject: mine"));
  // The viewer closes itself after a successful deletion, so waiting for it also waits for the
  // server.
  ASSERT_TRUE(wait_until([&] { return viewer.isNull(); }, 60000));
  EXPECT_EQ(app->email_grid->num_rows(), 1) << "the new run's row stays";
  EXPECT_EQ(box.message_ids("INBOX"), QStringList{"<other@test>"});
}

// The viewer goes while its deletion question is up (the window system closed it, or an earlier
// deletion's close came due under the question): the deletion has its own copies of what it
// needs, deletes the message, and tells no window.
TEST_F(DeletionFixture, AViewerClosedDuringTheQuestionIsNotToldTheOutcome) {
  DovecotMailbox box;
  box.add("INBOX", DovecotMailbox::message("closed", "closed@test"));
  app->_add_email_batch({record(box.account(), "closed", "<closed@test>")});
  const ItemRef item = app->items.ref("E1");
  QPointer<EmailViewerWindow> viewer =
      new EmailViewerWindow(&root, *app->items.record(item), *app->items.account(item), *app, item);
  viewer->show();
  // The window must be on the screen before the window system can be asked to close it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
  // The hook runs while the question is up, so the viewer is destroyed before the answer is given.
  // A failed assertion in it leaves just the hook, hence the second check of the pointer after the
  // click.
  dialogs->while_up = [&](const RecordingDialogs::Shown& shown) {
    if (shown.title != "⚠️ Confirm Deletion") return;
    ASSERT_TRUE(send_window_system_close(viewer)) << window_system_close_name().toStdString();
    ASSERT_TRUE(wait_until([&] { return viewer.isNull(); }, 10000)) << "the viewer is gone";
  };
  dialogs->answers = {true};
  QTest::mouseClick(viewer->button("🗑 Delete"), Qt::LeftButton);
  ASSERT_TRUE(viewer.isNull());
  ASSERT_TRUE(
      wait_until([&] { return app->status_var.value() == "✅ Email deleted from server."; }, 60000))
      << app->status_var.value().toStdString();
  EXPECT_EQ(box.count("INBOX"), 0);
  EXPECT_EQ(app->email_grid->num_rows(), 0);
  // Neither a success box nor an error follows, although the deletion itself went through.
  EXPECT_EQ(dialogs->shown.size(), 1u) << "nothing but the question";
}

TEST_F(DeletionFixture, AnOutcomeAfterANewCheckRunTouchesNoNewRow) {
  DovecotMailbox box;
  box.add("INBOX", DovecotMailbox::message("old", "old@test"));
  app->_add_email_batch({record(box.account(), "old", "<old@test>")});
  app->email_grid->selection().select_all(1, 5);
  // delete_all() would wait for the outcome; the two steps are taken separately here so that the
  // list can be refilled first.
  app->delete_selected_emails();
  // A new run refills the list before the outcome comes back: the same id E1, another message.
  app->reset_message_list();
  app->_add_email_batch({record(box.account(), "new", "<new@test>")});
  ASSERT_TRUE(wait_until([&] { return app->status_var.value().startsWith("✅"); }, 60000));
  EXPECT_EQ(app->email_grid->num_rows(), 1);
  EXPECT_EQ(app->items.email_full_data.size(), 1);
  // The old message is still deleted on the server. The new one was only ever a row, so the
  // mailbox ends up empty.
  EXPECT_EQ(box.count("INBOX"), 0);
}

// The calls build on one another: `answers` grows by one for each callback, so its size also shows
// which paths make none. Declining the question and a missing Message-ID leave it unchanged.
TEST_P(DeletionOn, TheSingleCommandsEveryPath) {
  const auto mailbox = mailbox_on(GetParam());
  TestMailbox& box = *mailbox;
  box.add("INBOX", TestMailbox::message("one", "one@test"));
  Account wrong = box.account();
  wrong.password = "wrong";
  // The "refused" record names a message that exists, so its failure can come only from the login.
  app->_add_email_batch(
      {record(box.account(), "one", "<one@test>"), record(box.account(), "gone", "<gone@test>"),
       record(wrong, "refused", "<one@test>"), record(box.account(), "no id", "")});
  std::vector<bool> answers;
  auto done = [&](bool ok) { answers.push_back(ok); };
  // Rows are turned into ids at the time of the call, so the helper stays right after rows have
  // gone.
  auto single = [&](int row) {
    const ItemRef item = app->items.ref(app->email_grid->row_meta(row));
    app->delete_single_email(item, *app->items.record(item), *app->items.account(item), done);
  };

  const QString status_before = app->status_var.value();
  dialogs->answers = {false};  // No
  single(0);
  EXPECT_EQ(dialogs->shown.back().text,
            "Permanently delete this email from the server?\n\nSubject: one\n\nThis CANNOT be "
            "undone.");
  EXPECT_TRUE(dialogs->shown.back().default_no) << "Enter must not delete";
  EXPECT_EQ(app->status_var.value(), status_before);

  single(1);  // not on the server
  ASSERT_TRUE(wait_until([&] { return answers.size() == 1; }, 60000));
  EXPECT_EQ(answers.back(), false);
  EXPECT_EQ(last("warning")->title, "Not Found");
  EXPECT_EQ(last("warning")->text, "Email not found on server (may already be deleted).");
  // A message that is not found does not reset the status; the progress text stays.
  EXPECT_EQ(app->status_var.value(), "⏳ Deleting email...");

  single(2);  // the login fails
  ASSERT_TRUE(wait_until([&] { return answers.size() == 2; }, 60000));
  EXPECT_EQ(answers.back(), false);
  EXPECT_EQ(last("error")->title, "Delete Failed");
  EXPECT_EQ(app->status_var.value(), "❌ Delete failed.");
  // Neither the missing message nor the failed login has removed a row.
  EXPECT_EQ(app->email_grid->num_rows(), 4);

  const std::size_t before = dialogs->shown.size();
  single(3);  // no Message-ID: an error, no callback, the status stays
  // Two more dialogs are expected, the question and then the error: the identifier is checked only
  // after the user has agreed.
  ASSERT_TRUE(wait_until([&] { return dialogs->shown.size() == before + 2; }, 10000));
  EXPECT_EQ(dialogs->shown.back().title, "Error");
  EXPECT_EQ(dialogs->shown.back().text, "No Message-ID.");
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(app->status_var.value(), "⏳ Deleting email...");

  single(0);  // found and deleted
  ASSERT_TRUE(wait_until([&] { return answers.size() == 3; }, 60000));
  EXPECT_EQ(answers.back(), true);
  EXPECT_EQ(app->status_var.value(), "✅ Email deleted from server.");
  EXPECT_EQ(app->email_grid->num_rows(), 3);
  EXPECT_EQ(box.count("INBOX"), 0);

  // Its item is gone from the maps now: deleting it again finds no data.
  const ItemRef first = app->items.ref("E1");
  // The lookup by item fails before the empty record and account matter. The error is there when
  // the call returns, so nothing is waited for.
  app->delete_single_email(first, EmailRecord{}, Account{}, done);
  EXPECT_EQ(dialogs->shown.back().title, "Error");
  EXPECT_EQ(dialogs->shown.back().text, "Email data not found.");
}

// The program with IMAP limits of a few seconds.
struct ShortLimitsFixture : DeletionFixture {
  // Does not call the base SetUp(), which would build the program with the usual limits.
  void SetUp() override {
    if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
    ImapSettings s = DovecotMailbox::settings();
    s.idle_timeout_ms = 3000;  // the scripted server's answers before its stall come within it
    start(s);
  }
};

TEST_F(ShortLimitsFixture, AServerThatStopsAnsweringEndsTheBatchWithALine) {
  // The script lets login and SELECT succeed and stalls at the search. The failure therefore
  // belongs to one message, and its line begins with the subject, not with "Connection to".
  ScriptedServer server({"S: * OK ready", "C: A0001 CAPABILITY", "S: * CAPABILITY IMAP4rev1",
                         "S: A0001 OK", "C: A0002 LOGIN u@x \"p w\"", "S: A0002 OK",
                         "C: A0003 SELECT INBOX", "S: A0003 OK [READ-WRITE] done",
                         "C: A0004 UID SEARCH HEADER Message-ID \"<m@x>\"", "W"});
  Account a = DEFAULTS;
  a.email = "u@x";
  // The space makes the client send the password in quotation marks, as the scripted LOGIN line
  // expects.
  a.password = "p w";
  a.imap_server = "localhost";
  a.imap_port = QString::number(server.port());
  app->_add_email_batch({record(a, "stalled", "<m@x>")});
  delete_all();
  EXPECT_EQ(app->status_var.value(), "✅ Deleted 0 email(s) · ❌ 1 failed · 0 remaining");
  EXPECT_EQ(last("warning")->text,
            "Deleted: 0\nFailed: 1\n\nstalled: the IMAP server did not answer within 3 seconds");
  // No problems means that the client sent the scripted commands in the scripted order.
  EXPECT_EQ(server.problems(), QStringList{});
}
