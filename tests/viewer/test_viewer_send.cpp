// SPDX-License-Identifier: GPL-3.0-or-later
// Replying from a viewer, end to end: a message checked from the test Dovecot, opened with a
// double click, answered through the capturing SMTP server of scripts/testenv.
#include "DovecotMailbox.h"
#include "RepliedFile.h"
#include "ScriptedServer.h"
#include "ThemedButton.h"
#include "ViewerFixture.h"

#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUuid>

namespace {

struct Captured {
  QByteArray message;
  QJsonObject envelope;
};

// The message the SMTP server captured that holds `marker` (its text is base64, so the marker is
// in the Message-ID it answers); other tests share the directory.
Captured captured(const QByteArray& marker) {
  const QDir out(qEnvironmentVariable("SMTP_OUTDIR"));
  for (const QString& name : out.entryList({"*.json"}, QDir::Files, QDir::Name)) {
    QFile meta(out.filePath(name));
    if (!meta.open(QIODevice::ReadOnly)) continue;
    const QJsonObject envelope = QJsonDocument::fromJson(meta.readAll()).object();
    QFile eml(envelope["eml"].toString());
    if (eml.open(QIODevice::ReadOnly))
      if (const QByteArray message = eml.readAll(); message.contains(marker))
        return {message, envelope};
  }
  return {};
}

struct SendFixture : ViewerFixture {
  DovecotMailbox mailbox;
  QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  // The original's Message-ID: unique, so the reply is found by its In-Reply-To.
  QString id = QString::fromLatin1(marker) + "@example.test";

  void SetUp() override {
    if (!DovecotMailbox::available()) GTEST_SKIP() << "needs scripts/testenv";
    SmtpSettings smtp;
    smtp.extra_ca_certificates = DovecotMailbox::settings().extra_ca_certificates;
    start(DovecotMailbox::settings(), smtp);
  }
  Account account() const {
    Account a = mailbox.account();
    a.smtp_server = "localhost";
    a.smtp_port = DovecotMailbox::env("SMTP_PORT");
    a.select = true;
    return a;
  }
  // Checks the mailbox as the user does and opens its first message.
  EmailViewerWindow* check_and_open() {
    app->grid->load_accounts({account()});
    app->check_selected_emails();
    // The run's last box, its new-mail notice, may come after the run has ended.
    const auto noticed = [&] {
      for (const auto& box : dialogs->shown)
        if (box.title == "📬 New Emails") return true;
      return false;
    };
    if (!wait_until([&] { return !app->check_running() && noticed(); }, 60000)) return nullptr;
    dialogs->shown.clear();  // the check's own boxes
    double_click(0);
    return viewers().empty() ? nullptr : viewers().back();
  }
  void write_reply(EmailViewerWindow* v, const QString& bcc) {
    QTest::mouseClick(v->button("↩️ Reply"), Qt::LeftButton);
    QTest::keyClicks(v->composer->reply_text, "Thanks " + QString::fromLatin1(marker));
    v->composer->bcc_entry->setText(bcc);
  }
};

}  // namespace

TEST_F(SendFixture, AReplyGoesOutAndTheMessageIsMarkedReplied) {
  mailbox.add("INBOX", DovecotMailbox::message("Plans for Friday", id));
  EmailViewerWindow* v = check_and_open();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->composer->reply_to_entry->text(), "sender@example.test")
      << v->body_text->toPlainText().toStdString();
  EXPECT_EQ(app->email_grid->rows_data(0).status, "🔵");
  write_reply(v, " bcc1@example.test, bcc2@example.test ");

  QTest::mouseClick(v->composer->send_btn, Qt::LeftButton);
  EXPECT_EQ(v->composer->send_btn->state(), ThemedButton::State::Disabled);
  EXPECT_EQ(v->composer->status_label->text(), "⏳ Sending...");
  ASSERT_TRUE(
      wait_until([&] { return !v->composer->status_label->text().startsWith("⏳"); }, 30000));
  EXPECT_EQ(v->composer->status_label->text(), "✅ Sent!");
  EXPECT_EQ(v->composer->send_btn->state(), ThemedButton::State::Normal);

  const Captured c = captured(marker);
  ASSERT_FALSE(c.message.isEmpty());
  EXPECT_EQ(c.envelope["mail_from"].toString(), account().email);
  EXPECT_EQ(c.envelope["rcpt_tos"].toArray(),
            QJsonArray({"sender@example.test", "bcc1@example.test", "bcc2@example.test"}));
  EXPECT_TRUE(c.message.contains("\r\nSubject: Re: Plans for Friday\r\n"));
  EXPECT_TRUE(c.message.contains("\r\nIn-Reply-To: <" + id.toLatin1() + ">\r\n"));
  EXPECT_TRUE(c.message.contains("\r\nReferences: <" + id.toLatin1() + ">\r\n"));
  EXPECT_TRUE(c.message.contains("\r\nTo: sender@example.test\r\n"));
  EXPECT_FALSE(c.message.contains("bcc1")) << "blind copies stay in the envelope";
  // The text has the template's rule, so it travels as UTF-8 in base64.
  const qsizetype start = c.message.indexOf("Content-Transfer-Encoding: base64\r\n\r\n");
  ASSERT_GT(start, 0);
  const qsizetype end = c.message.indexOf("\r\n--", start);
  const QString text = QString::fromUtf8(
      QByteArray::fromBase64(c.message.mid(start, end - start).split('\n').mid(2).join()));
  EXPECT_TRUE(text.startsWith("Thanks " + marker + "\r\n\r\n\r\n--- Original Message ---"))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith("\r\n> body of " + id)) << text.toStdString();

  // Replied: in the store and its file, on the list row and on the badge.
  EXPECT_TRUE(app->replied_ids.contains("<" + id + ">"));
  EXPECT_TRUE(dir.read(REPLIED_FILE).contains(("<" + id + ">").toLatin1()));
  EXPECT_EQ(app->email_grid->rows_data(0).status, "🔵 (R)");
  EXPECT_EQ(v->replied_label->text(), "  (R) Replied  ");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "info");
  EXPECT_EQ(dialogs->shown[0].title, "Success");
  EXPECT_EQ(dialogs->shown[0].text,
            "Reply sent successfully! ✉️\n\n• To: 1 recipient\n• BCC: 2 recipient(s)");
  EXPECT_TRUE(v->composer->isVisible()) << "the composer stays open with its text";
}

TEST_F(SendFixture, ARefusedLoginShowsTheServersTextAndMarksNothing) {
  mailbox.add("INBOX", DovecotMailbox::message("Hello", id));
  EmailViewerWindow* checked = check_and_open();
  ASSERT_NE(checked, nullptr);
  Account wrong = checked->account_data;
  wrong.password = "not the password";
  auto* v = new EmailViewerWindow(&root, checked->email_data, wrong, *app, checked->iid);
  v->show();
  write_reply(v, "");
  QTest::mouseClick(v->composer->send_btn, Qt::LeftButton);
  ASSERT_TRUE(
      wait_until([&] { return !v->composer->status_label->text().startsWith("⏳"); }, 30000));
  EXPECT_EQ(v->composer->status_label->text(), "❌ Failed");
  EXPECT_EQ(v->composer->send_btn->state(), ThemedButton::State::Normal);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "error");
  EXPECT_EQ(dialogs->shown[0].title, "Send Failed");
  EXPECT_EQ(dialogs->shown[0].owner, v) << "the viewer's own box while it is open";
  EXPECT_TRUE(dialogs->shown[0].text.startsWith("Could not send reply:\n\n535 "))
      << dialogs->shown[0].text.toStdString();
  EXPECT_FALSE(dialogs->shown[0].text.contains("not the password"));
  EXPECT_TRUE(app->replied_ids.isEmpty());
  EXPECT_EQ(v->replied_label->text(), "");
  EXPECT_TRUE(captured(marker).message.isEmpty());
}

// The test SMTP server refuses "unknown…" recipients. A reply that some recipients refused
// names them in a warning box; it counts as a reply only when its To address took it. One that
// every recipient refused fails as before. The composer keeps what was written throughout.
TEST_F(SendFixture, RefusedRecipientsAreNamedAndOnlyTheToAddressMakesAReply) {
  mailbox.add("INBOX", DovecotMailbox::message("Party", id));
  EmailViewerWindow* v = check_and_open();
  ASSERT_NE(v, nullptr);
  write_reply(v, "");
  const QString written = v->composer->reply_text->toPlainText();
  const QString unknown = ": 550 5.1.1 <%1>: Recipient address rejected: User unknown";
  const struct {
    const char* to;
    const char* bcc;
    const char* kind;
    const char* title;
    QString text;
    const char* status;
    bool replied;
  } steps[] = {
      {"unknown-to@example.test", "unknown-bcc@example.test", "error", "Send Failed",
       "Could not send reply:\n\nthe SMTP server refused every recipient: 550 5.1.1 "
       "<unknown-to@example.test>: Recipient address rejected: User unknown; 550 5.1.1 "
       "<unknown-bcc@example.test>: Recipient address rejected: User unknown",
       "❌ Failed", false},
      {"unknown-to@example.test", "bcc1@example.test", "warning", "Reply Partly Sent",
       "The reply was sent to 1 of 2 recipient(s).\n\nRefused by the server:\n"
       "unknown-to@example.test" +
           unknown.arg("unknown-to@example.test"),
       "⚠️ Partly sent", false},
      {"sender@example.test", "unknown-bcc@example.test, bcc1@example.test", "warning",
       "Reply Partly Sent",
       "The reply was sent to 2 of 3 recipient(s).\n\nRefused by the server:\n"
       "unknown-bcc@example.test" +
           unknown.arg("unknown-bcc@example.test"),
       "⚠️ Partly sent", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.to + std::string(" / ") + step.bcc);
    dialogs->shown.clear();
    v->composer->reply_to_entry->setText(step.to);
    v->composer->bcc_entry->setText(step.bcc);
    QTest::mouseClick(v->composer->send_btn, Qt::LeftButton);
    ASSERT_TRUE(
        wait_until([&] { return !v->composer->status_label->text().startsWith("⏳"); }, 30000));
    EXPECT_EQ(v->composer->status_label->text(), step.status);
    EXPECT_EQ(v->composer->send_btn->state(), ThemedButton::State::Normal);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, step.kind);
    EXPECT_EQ(dialogs->shown[0].title, step.title);
    EXPECT_EQ(dialogs->shown[0].owner, v);
    EXPECT_EQ(dialogs->shown[0].text, step.text);
    EXPECT_EQ(app->replied_ids.contains("<" + id + ">"), step.replied);
    EXPECT_EQ(app->email_grid->rows_data(0).status, step.replied ? "🔵 (R)" : "🔵");
    EXPECT_EQ(v->replied_label->text(), step.replied ? "  (R) Replied  " : "");
    EXPECT_TRUE(v->composer->isVisible());
    EXPECT_EQ(v->composer->reply_text->toPlainText(), written);
    EXPECT_EQ(v->composer->reply_to_entry->text(), step.to);
  }
}

// Shift+Enter puts a line separator into the text: it goes out as a line break, and an ASCII
// reply stays ASCII.
TEST_F(SendFixture, ALineSeparatorGoesOutAsALineBreak) {
  mailbox.add("INBOX", DovecotMailbox::message("Lines", id));
  EmailViewerWindow* v = check_and_open();
  ASSERT_NE(v, nullptr);
  QTest::mouseClick(v->button("↩️ Reply"), Qt::LeftButton);
  QPlainTextEdit* area = v->composer->reply_text;
  area->selectAll();
  QTest::keyClicks(area, "Line one");
  QTest::keyClick(area, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(area, "line two " + QString::fromLatin1(marker));
  ASSERT_TRUE(area->document()->toRawText().contains(QChar::LineSeparator));
  QTest::mouseClick(v->composer->send_btn, Qt::LeftButton);
  ASSERT_TRUE(
      wait_until([&] { return !v->composer->status_label->text().startsWith("⏳"); }, 30000));
  ASSERT_EQ(v->composer->status_label->text(), "✅ Sent!");
  const QByteArray message = captured(marker).message;
  EXPECT_TRUE(message.contains("Content-Transfer-Encoding: 7bit\r\n\r\nLine one\r\nline two " +
                               marker + "\r\n--"))
      << message.constData();
}

// Closed while its send runs: the reply still counts as sent, and nothing is shown for it.
TEST_F(SendFixture, ClosingTheViewerMidSendStillRecordsTheReply) {
  mailbox.add("INBOX", DovecotMailbox::message("Closing", id));
  EmailViewerWindow* v = check_and_open();
  ASSERT_NE(v, nullptr);
  write_reply(v, "");
  QPointer<EmailViewerWindow> window(v);
  QTest::mouseClick(v->composer->send_btn, Qt::LeftButton);
  v->close();  // before the event loop runs again, so before the outcome can arrive
  ASSERT_TRUE(wait_until([&] { return window.isNull(); }));
  ASSERT_TRUE(wait_until([&] { return app->replied_ids.contains("<" + id + ">"); }, 30000));
  EXPECT_EQ(app->email_grid->rows_data(0).status, "🔵 (R)");
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_FALSE(captured(marker).message.isEmpty());
}

// Closed while its send runs, a reply that a blind copy refused: the main window names it, and
// the reply counts, as its To address took it.
TEST_F(SendFixture, APartlySentReplyAfterTheViewerClosedIsShownOnTheMainWindow) {
  mailbox.add("INBOX", DovecotMailbox::message("Closing early", id));
  EmailViewerWindow* v = check_and_open();
  ASSERT_NE(v, nullptr);
  write_reply(v, "unknown-bcc@example.test");
  QPointer<EmailViewerWindow> window(v);
  QTest::mouseClick(v->composer->send_btn, Qt::LeftButton);
  v->close();
  ASSERT_TRUE(wait_until([&] { return window.isNull(); }));
  ASSERT_TRUE(wait_until([&] { return !dialogs->shown.empty(); }, 30000));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, "warning");
  EXPECT_EQ(dialogs->shown[0].title, "Reply Partly Sent");
  EXPECT_EQ(dialogs->shown[0].owner, &root);
  EXPECT_EQ(dialogs->shown[0].text,
            "The reply \"Re: Closing early\" to sender@example.test, whose viewer had been "
            "closed:\n\nThe reply was sent to 1 of 2 recipient(s).\n\nRefused by the server:\n"
            "unknown-bcc@example.test: 550 5.1.1 <unknown-bcc@example.test>: Recipient address "
            "rejected: User unknown");
  EXPECT_EQ(app->status_var.value(),
            "⚠️ The reply \"Re: Closing early\" to sender@example.test was partly sent");
  EXPECT_TRUE(app->replied_ids.contains("<" + id + ">"));
  EXPECT_EQ(app->email_grid->rows_data(0).status, "🔵 (R)");
}

// 1,500 blind copies, some 51 KB pasted into the field: every one goes out, the last one
// whole, and the success box counts them all.
TEST_F(SendFixture, ALongBlindCopyListGoesOutWhole) {
  mailbox.add("INBOX", DovecotMailbox::message("Newsletter", id));
  EmailViewerWindow* v = check_and_open();
  ASSERT_NE(v, nullptr);
  QStringList bcc;
  for (int i = 1; i <= 1500; ++i)
    bcc << QStringLiteral("member%1@lists.example.com.au").arg(i, 4, 10, QLatin1Char('0'));
  write_reply(v, "");
  QApplication::clipboard()->setText(bcc.join(", "));
  QTest::keyClick(v->composer->bcc_entry, Qt::Key_V, Qt::ControlModifier);
  QTest::mouseClick(v->composer->send_btn, Qt::LeftButton);
  ASSERT_TRUE(
      wait_until([&] { return !v->composer->status_label->text().startsWith("⏳"); }, 60000));
  ASSERT_EQ(v->composer->status_label->text(), "✅ Sent!")
      << (dialogs->shown.empty() ? QString() : dialogs->shown.back().text).toStdString();
  const QJsonArray to = captured(marker).envelope["rcpt_tos"].toArray();
  ASSERT_EQ(to.size(), 1501);
  EXPECT_EQ(to.last().toString(), "member1500@lists.example.com.au");
  EXPECT_EQ(dialogs->shown.back().text,
            "Reply sent successfully! ✉️\n\n• To: 1 recipient\n• BCC: 1500 recipient(s)");
}

namespace {

// An SMTP server that takes the connection and never answers: a send fails at its time limit.
struct SilentServerFixture : ViewerFixture {
  ScriptedServer smtp{{"W"}, {}, {}, ScriptedServer::Start::Plain};

  void SetUp() override {
    SmtpSettings settings;
    settings.timeout_ms = 1000;
    start({}, settings);
  }
  // A viewer of "Hello" from ann@x.test with a reply written and sent.
  EmailViewerWindow* send_from_viewer() {
    EmailRecord r;
    r.from = "Ann <ann@x.test>";
    r.subject = "Hello";
    r.body = "Hi";
    r.message_id = "<hello@x.test>";
    Account a = DEFAULTS;
    a.email = "me@y.test";
    a.password = "pw";
    a.smtp_server = "127.0.0.1";
    a.smtp_port = QString::number(smtp.port());
    auto* v = new EmailViewerWindow(&root, r, a, *app, {});
    v->show();
    v->_show_reply();
    QTest::keyClicks(v->composer->reply_text, "See you");
    QTest::mouseClick(v->composer->send_btn, Qt::LeftButton);
    return v;
  }
};

}  // namespace

// Closed before its send failed, the viewer cannot say so: the main window does, naming the
// reply, so the user does not take it for sent.
TEST_F(SilentServerFixture, AFailureAfterTheViewerClosedIsShownOnTheMainWindow) {
  QPointer<EmailViewerWindow> v = send_from_viewer();
  v->close();
  ASSERT_TRUE(wait_until([&] { return v.isNull(); }));
  ASSERT_TRUE(wait_until([&] { return !dialogs->shown.empty(); }, 10000));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  const RecordingDialogs::Shown& box = dialogs->shown[0];
  EXPECT_EQ(box.kind, "error");
  EXPECT_EQ(box.title, "Send Failed");
  EXPECT_EQ(box.owner, &root);
  EXPECT_TRUE(
      box.text.startsWith("Could not send the reply \"Re: Hello\" to ann@x.test:\n\n"
                          "the SMTP server did not answer within 1 seconds"))
      << box.text.toStdString();
  EXPECT_TRUE(
      app->status_var.value().startsWith("❌ The reply \"Re: Hello\" to ann@x.test was "
                                         "not sent: the SMTP server did not answer"))
      << app->status_var.value().toStdString();
  EXPECT_TRUE(app->replied_ids.isEmpty());
}

// While the reply is on its way, closing the main window asks; No keeps the send going, and
// once its outcome is in the window closes without a question.
TEST_F(SilentServerFixture, ClosingTheMainWindowMidSendAsksFirst) {
  EmailViewerWindow* v = send_from_viewer();
  dialogs->answers = {false};
  root.close();
  EXPECT_TRUE(root.isVisible());
  ASSERT_EQ(dialogs->shown.size(), 1u);
  const RecordingDialogs::Shown& question = dialogs->shown[0];
  EXPECT_EQ(question.kind, "yes_no");
  EXPECT_TRUE(question.default_no) << "Enter must keep the program running";
  EXPECT_EQ(question.owner, &root);
  EXPECT_TRUE(question.text.contains("• Sending the reply \"Re: Hello\" to ann@x.test\n"))
      << question.text.toStdString();

  ASSERT_TRUE(wait_until([&] { return v->composer->status_label->text() == "❌ Failed"; }, 10000));
  root.close();
  EXPECT_FALSE(root.isVisible());
  EXPECT_EQ(dialogs->of_kind("yes_no").size(), 1u);
}
