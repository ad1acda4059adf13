// SPDX-License-Identifier: GPL-3.0-or-later
// The message viewer and its reply composer, driven as a user drives them; sending itself is
// tested against the test servers.
#include "BccPicker.h"
#include "Theme.h"
#include "ThemedButton.h"
#include "ViewerFixture.h"
#include "WindowPlacement.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

namespace {

EmailRecord record(const QString& subject, const QString& message_id = "<m@x.test>") {
  EmailRecord r;
  r.from = "Ann Example <ann@x.test>";
  r.date = "2026-12-15 09:30";
  r.subject = subject;
  r.body = "line one\r\nline two";
  r.message_id = message_id;
  r.account = "me@y.test";
  r._acc_data = DEFAULTS;
  r._acc_data.email = "me@y.test";
  r._acc_data.password = "pw";
  return r;
}

// The header values, each found through the caption that labels it.
QList<QLabel*> header_value_labels(EmailViewerWindow* v) {
  QList<QLabel*> out;
  for (const char* caption : {"From:", "To:", "Date:", "Subject:"})
    for (QLabel* l : v->findChildren<QLabel*>())
      if (l->text() == QLatin1String(caption) && l->buddy())
        out << qobject_cast<QLabel*>(l->buddy());
  return out;
}

QStringList header_values(EmailViewerWindow* v) {
  QStringList out;
  for (QLabel* value : header_value_labels(v)) out << (value ? value->text() : "(no value)");
  return out;
}

void press(ThemedButton* button) {
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
}

// Stops the cursor from blinking, so that it stays drawn, until the end of the scope: also
// when an assertion returns early, the tests after it blink again.
struct SteadyCursor {
  const int flash_time = QApplication::cursorFlashTime();
  SteadyCursor() { QApplication::setCursorFlashTime(0); }
  ~SteadyCursor() { QApplication::setCursorFlashTime(flash_time); }
  SteadyCursor(const SteadyCursor&) = delete;
  SteadyCursor& operator=(const SteadyCursor&) = delete;
};

}  // namespace

TEST_F(ViewerFixture, EachDoubleClickOpensAWindowOfItsOwn) {
  EmailRecord error_row;  // as a check run makes it for an account that failed
  error_row.subject = "❌ Error: me@y.test";
  error_row.body = "cannot open a secure connection to imap.y.test:993: Connection refused";
  error_row._acc_data = record("")._acc_data;
  app->_add_email_batch({record("Lunch?"), error_row});

  double_click(0);
  double_click(0);
  auto open = viewers();
  ASSERT_EQ(open.size(), 2u);
  for (EmailViewerWindow* v : open) {
    EXPECT_EQ(v->windowTitle(), "📧 Lunch?");
    EXPECT_EQ(header_values(v),
              QStringList({"Ann Example <ann@x.test>", "me@y.test", "2026-12-15 09:30", "Lunch?"}));
    EXPECT_EQ(v->body_text->toPlainText(), "line one\nline two");
    EXPECT_TRUE(v->body_text->isReadOnly());
    EXPECT_EQ(v->size(), QSize(780, 700));
    EXPECT_EQ(v->minimumSize(), QSize(550, 450));
    EXPECT_FALSE(v->isModal());
    EXPECT_EQ(v->parentWidget(), &root);
    EXPECT_FALSE(v->composer->isVisible());
  }
  EXPECT_NE(open[0], open[1]);

  double_click(1);
  ASSERT_EQ(viewers().size(), 3u);
  EmailViewerWindow* error_view = nullptr;
  for (EmailViewerWindow* v : viewers())
    if (v->email_data.message_id.isEmpty()) error_view = v;
  ASSERT_NE(error_view, nullptr);
  EXPECT_EQ(header_values(error_view), QStringList({"", "me@y.test", "", "❌ Error: me@y.test"}));
  EXPECT_EQ(error_view->body_text->toPlainText(), error_row.body);
  EXPECT_EQ(error_view->composer->reply_to_entry->text(), "");

  // Unknown, empty and earlier-run ids open nothing and say nothing.
  app->_on_email_double_click(0, "E99");
  app->_on_email_double_click(0, "");
  app->reset_message_list();
  app->_add_email_batch({record("Other")});
  app->_on_email_double_click(0, "E99");
  EXPECT_EQ(viewers().size(), 3u);
  EXPECT_TRUE(dialogs->shown.empty());
}

// The header values stand next to their labels, aligned left, at every width: a value is as
// wide as its cell allows up to 620 px, where a long one wraps.
TEST_F(ViewerFixture, HeaderValuesStandBesideTheirLabelsAtAnyWidth) {
  EmailRecord r = record(QString("A subject long enough to need more than one line ").repeated(4));
  r.from = "a@x";
  for (const int width : {780, 1100, 1400, 2000}) {
    SCOPED_TRACE(width);
    EmailViewerWindow v(&root, r, r._acc_data, *app, {});
    v.resize(width, 700);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    const QList<QLabel*> values = header_value_labels(&v);
    ASSERT_EQ(values.size(), 4);
    int left = -1;
    for (QLabel* value : values) {
      const QPoint at = value->mapTo(&v, QPoint(0, 0));
      if (left < 0) left = at.x();
      EXPECT_EQ(at.x(), left) << "one column of values, " << value->text().toStdString();
      EXPECT_LT(at.x(), 120) << "next to the labels, which start at 12";
      EXPECT_LE(value->width(), EmailViewerWindow::HEADER_WRAP);
    }
    QLabel* subject = values.at(3);
    const int room = v.width() - 12 - left - v.replied_label->parentWidget()->width();
    EXPECT_EQ(subject->width(), std::min(EmailViewerWindow::HEADER_WRAP, room))
        << "the long subject fills its room up to 620";
    EXPECT_GE(subject->height(), 2 * subject->fontMetrics().height()) << "and wraps";
  }
}

TEST_F(ViewerFixture, TitleAndBadgeFollowTheRecordAndTheRepliedSet) {
  app->replied_ids = {"<done@x.test>"};
  struct Case {
    EmailRecord record;
    QString title;
    bool badge;
  } cases[] = {{record("Re: plans", "<done@x.test>"), "📧 Re: plans", true},
               {record("", "<new@x.test>"), "📧 ", false},
               {record("no id", ""), "📧 no id", false}};
  for (const Case& c : cases) {
    EmailViewerWindow v(&root, c.record, c.record._acc_data, *app, {});
    EXPECT_EQ(v.windowTitle(), c.title);
    EXPECT_EQ(v.replied_label->text(), c.badge ? "  (R) Replied  " : "");
  }
}

TEST_F(ViewerFixture, CopyTakesTheWholeBodyAndTheStatusClearsAfterTwoSeconds) {
  auto* v = new EmailViewerWindow(&root, record("x"), record("x")._acc_data, *app, {});
  v->show();
  v->body_text->selectAll();  // a selection plays no part
  QApplication::clipboard()->setText("before");
  QElapsedTimer clock;
  clock.start();
  press(v->button("📋 Copy"));
  EXPECT_EQ(QApplication::clipboard()->text(), "line one\r\nline two");
  EXPECT_EQ(v->toolbar_status->text(), "✅ Copied!");
  ASSERT_TRUE(wait_until([&] { return v->toolbar_status->text().isEmpty(); }));
  EXPECT_GE(clock.elapsed(), 1900);

  // A timer that fires after the window closed does nothing.
  press(v->button("📋 Copy"));
  QPointer<EmailViewerWindow> gone(v);
  press(v->button("❌ Close"));
  ASSERT_TRUE(wait_until([&] { return gone.isNull(); }));
  ASSERT_TRUE(wait_until([&] { return app->ui_queue().pending() == 0; }));
}

TEST_F(ViewerFixture, ReplyShowsAFreshTemplateOnlyWhenHidden) {
  EmailRecord r = record("x");
  r.body = "first\r\n\nthird";
  auto* v = new EmailViewerWindow(&root, r, r._acc_data, *app, {});
  v->show();
  press(v->button("↩️ Reply"));
  ASSERT_TRUE(v->composer->isVisible());
  const QString expected =
      "\n\n\n--- Original Message ---\nFrom: Ann Example <ann@x.test>\nDate: 2026-12-15 09:30\n" +
      QString(40, QChar(0x2500)) + "\n> first\r\n> \n> third";
  EXPECT_EQ(ReplyComposer::reply_template(r), expected);
  // The text area keeps lines, not carriage returns.
  const QString shown = QString(expected).remove(QLatin1Char('\r'));
  EXPECT_EQ(v->composer->reply_text->toPlainText(), shown);
  EXPECT_EQ(v->composer->reply_text->textCursor().position(), 0);
  EXPECT_EQ(v->composer->reply_to_entry->text(), "ann@x.test");

  QTest::keyClicks(v->composer->reply_text, "typed");
  press(v->button("↩️ Reply"));  // shown already: nothing changes
  EXPECT_TRUE(v->composer->reply_text->toPlainText().startsWith("typed\n\n\n---"));
  v->composer->reply_to_entry->setText("edited@x.test");
  v->composer->bcc_entry->setText("b@x.test");
  v->_hide_reply();
  EXPECT_FALSE(v->composer->isVisible());
  press(v->button("↩️ Reply"));
  EXPECT_EQ(v->composer->reply_text->toPlainText(), shown);
  EXPECT_EQ(v->composer->reply_to_entry->text(), "edited@x.test");
  EXPECT_EQ(v->composer->bcc_entry->text(), "b@x.test");

  EmailRecord empty = record("x");
  empty.body.clear();
  EXPECT_TRUE(ReplyComposer::reply_template(empty).endsWith("─\n> "));
}

TEST_F(ViewerFixture, ReplyAddressFromTheSender) {
  const std::pair<QString, QString> cases[] = {
      {"Ann Example <ann@x.test>", "ann@x.test"},
      {"  ann@x.test  ", "ann@x.test"},
      {"(Unknown)", "(Unknown)"},
      {"", ""},
      {"Odd <> <b@x.test>", "b@x.test"},  // "<>" holds nothing
      {"Ann <ann@x.test", "Ann <ann@x.test"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(ReplyComposer::_extract_reply_address(from), to);
}

TEST_F(ViewerFixture, SendChecksStopInOrderWithTheirBoxes) {
  struct Case {
    QString to, bcc, text, email, password;
    QString kind, title, message;
  } cases[] = {
      {"  ", "bad", "", "me@y.test", "pw", "warning", "Missing", "Reply-to address is empty."},
      {"a@x", "b@x, nope", "", "me@y.test", "pw", "warning", "Invalid BCC",
       "Invalid email addresses:\nnope"},
      {"a@x", "b@x,", "t", "me@y.test", "pw", "warning", "Invalid BCC",
       "Invalid email addresses:\n"},
      {"a@x", "b@x, ,c@x", "t", "me@y.test", "pw", "warning", "Invalid BCC",
       "Invalid email addresses:\n"},
      {"a@x", "", " \n\t ", "", "", "warning", "Missing", "Reply body is empty."},
      {"a@x", "", "t", "me@y.test", "", "error", "Error", "Account credentials not found."},
      {"a@x", "", "t", "", "pw", "error", "Error", "Account credentials not found."},
  };
  for (const Case& c : cases) {
    EmailRecord r = record("x");
    r._acc_data.email = c.email;
    r._acc_data.password = c.password;
    EmailViewerWindow v(&root, r, r._acc_data, *app, {});
    v._show_reply();
    v.composer->reply_to_entry->setText(c.to);
    v.composer->bcc_entry->setText(c.bcc);
    v.composer->reply_text->setPlainText(c.text);
    dialogs->shown.clear();
    press(v.composer->send_btn);
    ASSERT_EQ(dialogs->shown.size(), 1u) << c.message.toStdString();
    EXPECT_EQ(dialogs->shown[0].kind, c.kind);
    EXPECT_EQ(dialogs->shown[0].title, c.title);
    EXPECT_EQ(dialogs->shown[0].text, c.message);
    EXPECT_EQ(v.composer->status_label->text(), "") << "nothing was sent";
    EXPECT_EQ(v.composer->send_btn->state(), ThemedButton::State::Normal);
  }
}

TEST(ReplyComposer, GrownFrameNearTheScreensBottom) {
  const struct {
    QRect frame;
    int screen_height;
    std::optional<QRect> grown;
  } cases[] = {
      {{40, 400, 780, 700}, 1080, QRect(40, 260, 780, 780)},  // 400 + 780 > 1040
      {{40, 260, 780, 700}, 1080, std::nullopt},              // 260 + 780 = 1040: stays
      {{0, 200, 600, 500}, 1080, std::nullopt},               // high up: keeps a smaller size
      {{5, 100, 780, 700}, 600, QRect(5, 10, 780, 780)},      // a small screen: top at 10
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplyComposer::grown_frame(c.frame, c.screen_height), c.grown) << c.frame.top();
}

TEST_F(ViewerFixture, ReplyNearTheScreensBottomGrowsAndMovesUp) {
  if (!can_place_windows()) GTEST_SKIP() << "the compositor places the windows here";
  auto* v = new EmailViewerWindow(&root, record("x"), record("x")._acc_data, *app, {});
  v->show();
  const int height = v->screen()->geometry().height();
  v->move(40, height - 700);  // its top edge less than 820 above the bottom
  v->_show_reply();
  EXPECT_EQ(v->size(), QSize(780, 780));
  EXPECT_EQ(v->frameGeometry().top(), std::max(10, height - 820));
  EXPECT_EQ(v->frameGeometry().left(), 40);
}

// On Wayland the program neither knows nor sets where its windows are (Qt reports the origin, or
// the last position asked for, as here): the reply leaves the window as it is, so that growing
// cannot push it off the screen, and asks for no move the compositor would ignore.
TEST_F(ViewerFixture, WhereTheCompositorPlacesWindowsTheReplyLeavesTheWindowAsItIs) {
  if (can_place_windows()) GTEST_SKIP() << "the program places its windows here";
  auto* v = new EmailViewerWindow(&root, record("x"), record("x")._acc_data, *app, {});
  v->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v, 30000));
  v->move(40, v->screen()->geometry().height() - 700);  // as if near the bottom
  const QRect before = v->frameGeometry();
  v->_show_reply();
  ASSERT_TRUE(v->composer->reply_visible);
  EXPECT_EQ(v->frameGeometry(), before);
  EXPECT_EQ(v->size(), QSize(780, 700));
}

// Without a mouse: every control can be found by its name, and the name leads to it.
TEST_F(ViewerFixture, ControlsHaveAccessibleNames) {
  EmailViewerWindow v(&root, record("x"), record("x")._acc_data, *app, {});
  v.show();
  v._show_reply();
  QHash<QString, QList<QWidget*>> by_name;
  for (QWidget* w : v.findChildren<QWidget*>())
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w); a && w->isVisible())
      by_name[a->text(QAccessible::Name)] << w;
  const std::pair<const char*, QWidget*> controls[] = {
      {"↩️ Reply", v.button("↩️ Reply")},
      {"📋 Copy", v.button("📋 Copy")},
      {"🗑 Delete", v.button("🗑 Delete")},
      {"❌ Close", v.button("❌ Close")},
      {"Email body", v.body_text},
      {"To", v.composer->reply_to_entry},
      {"BCC", v.composer->bcc_entry},
      {"Reply text", v.composer->reply_text},
      {"📤 Send Reply", v.composer->send_btn},
  };
  for (const auto& [name, widget] : controls)
    EXPECT_TRUE(by_name.value(QString::fromUtf8(name)).contains(widget)) << name;
  EXPECT_EQ(by_name.value("📋 Pick").size(), 1);
  EXPECT_EQ(by_name.value("Cancel").size(), 1);

  // A header value is heard as its own text, labelled by its caption.
  QStringList heard;
  for (QLabel* value : header_value_labels(&v)) {
    ASSERT_NE(value, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(value);
    QString label;
    for (const auto& [other, relation] : a->relations(QAccessible::Label))
      label = other->text(QAccessible::Name);
    heard << label + ' ' + a->text(QAccessible::Name);
  }
  EXPECT_EQ(heard, QStringList({"From: Ann Example <ann@x.test>", "To: me@y.test",
                                "Date: 2026-12-15 09:30", "Subject: x"}));
}

// A viewer from an earlier check run: its reply marks its own message, never the row that
// now carries its old item id.
TEST_F(ViewerFixture, AReplyAfterANewCheckRunTouchesNoRowOfTheNewRun) {
  app->_add_email_batch({record("old", "<old@x.test>")});
  double_click(0);
  ASSERT_EQ(viewers().size(), 1u);
  EmailViewerWindow* v = viewers()[0];
  app->reset_message_list();
  app->_add_email_batch({record("new", "<new@x.test>")});
  ASSERT_EQ(app->email_grid->row_meta(0), v->iid.iid);  // the same visible id, another run
  v->composer->_on_send_success(0);
  EXPECT_TRUE(app->replied_ids.contains("<old@x.test>"));
  EXPECT_EQ(app->email_grid->rows_data(0).status, "");
  EXPECT_EQ(v->replied_label->text(), "  (R) Replied  ");
}

TEST_F(ViewerFixture, ReplyTextKeepsWhatWasTyped) {
  EmailViewerWindow v(&root, record("x"), record("x")._acc_data, *app, {});
  v._show_reply();
  v.composer->reply_text->setPlainText(QString::fromUtf8("10\u00a0km\nline two"));
  EXPECT_EQ(v.composer->reply_text_as_written(), QString::fromUtf8("10\u00a0km\nline two"));
}

// The main window alone keeps the program running: closing it with a viewer and the BCC
// picker open is the end.
TEST_F(ViewerFixture, ViewersAndThePickerDoNotKeepTheProgramAlive) {
  app->_add_email_batch({record("x")});
  double_click(0);
  ASSERT_EQ(viewers().size(), 1u);
  viewers()[0]->_show_reply();
  viewers()[0]->_pick_bcc_accounts();
  bool last = false;
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { last = true; });
  QTimer::singleShot(0, [&] { root.close(); });
  QTimer::singleShot(5000, qApp, &QCoreApplication::quit);  // a viewer kept it alive
  QApplication::exec();
  EXPECT_TRUE(last);
}

// Both text areas draw their insertion cursor in the accent colour, not Qt's inverted black.
TEST_F(ViewerFixture, TextCursorsAreDrawnInTheAccentColour) {
  const SteadyCursor steady;
  auto* v = new EmailViewerWindow(&root, record("x"), record("x")._acc_data, *app, {});
  v->show();
  v->_show_reply();
  v->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(v, 30000));
  for (QPlainTextEdit* area : {v->body_text, v->composer->reply_text}) {
    const std::string name = area->accessibleName().toStdString();
    area->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return area->hasFocus(); }, 30000)) << name;
    area->moveCursor(QTextCursor::Start);
    const QImage shot = area->viewport()->grab().toImage();
    const QRect caret = area->cursorRect();
    EXPECT_EQ(shot.pixelColor(caret.left(), caret.center().y()), qcolor(THEME.accent)) << name;
    // Without the focus there is no cursor.
    v->button("📋 Copy")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !area->hasFocus(); }, 30000)) << name;
    EXPECT_NE(area->viewport()->grab().toImage().pixelColor(caret.left(), caret.center().y()),
              qcolor(THEME.accent))
        << name;
  }
}

namespace {

// The columns of `area`'s text that hold a pixel in the accent colour, from the left.
QList<int> accent_columns(QPlainTextEdit* area) {
  const QImage shot = area->viewport()->grab().toImage();
  QList<int> columns;
  for (int x = 0; x < shot.width(); ++x)
    for (int y = 0; y < shot.height(); ++y)
      if (shot.pixelColor(x, y) == qcolor(THEME.accent)) {
        columns << x;
        break;
      }
  return columns;
}

}  // namespace

// While an input method composes (a dead key, a syllable typed in parts), the cursor stands
// inside the text being composed, and is drawn in the accent colour too.
TEST_F(ViewerFixture, TheCursorShowsInsideTextBeingComposed) {
  const SteadyCursor steady;
  auto* v = new EmailViewerWindow(&root, record("x"), record("x")._acc_data, *app, {});
  v->show();
  v->_show_reply();
  v->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(v, 30000));
  QPlainTextEdit* area = v->composer->reply_text;
  area->setPlainText("");
  area->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return area->hasFocus(); }, 30000));
  const int start = area->cursorRect().left();
  ASSERT_EQ(accent_columns(area).value(0, -1), start);

  QInputMethodEvent compose("ka", {{QInputMethodEvent::Cursor, 2, 1, {}}});
  QApplication::sendEvent(area, &compose);
  const QList<int> columns = accent_columns(area);
  ASSERT_FALSE(columns.isEmpty()) << "no cursor while composing";
  EXPECT_EQ(columns.front(), start + QFontMetrics(area->font()).horizontalAdvance("ka"));
}

// Text dragged over the reply shows where it would land: the cursor is drawn at that place,
// not at the text cursor.
TEST_F(ViewerFixture, TheCursorShowsWhereDraggedTextWouldLand) {
  auto* v = new EmailViewerWindow(&root, record("x"), record("x")._acc_data, *app, {});
  v->show();
  v->_show_reply();
  QPlainTextEdit* area = v->composer->reply_text;
  area->setPlainText("0123456789");
  area->moveCursor(QTextCursor::Start);
  QTextCursor landing(area->document());
  landing.setPosition(7);
  const QRect there = area->cursorRect(landing);

  QMimeData text;
  text.setText("dropped");
  const QPoint at(there.left() + 1, there.center().y());
  QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area->viewport(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area->viewport(), &move);
  ASSERT_TRUE(move.isAccepted());
  EXPECT_EQ(accent_columns(area).value(0, -1), there.left());
  QDragLeaveEvent leave;
  QApplication::sendEvent(area->viewport(), &leave);
}

// The composer's scroll bar runs down the block's right edge (inside its inset) beside the
// reply text and the button row, and scrolls the text. The body's is at its area's right edge.
TEST_F(ViewerFixture, TheReplyScrollBarRunsBesideTheTextAndTheButtons) {
  auto* v = new EmailViewerWindow(&root, record("x"), record("x")._acc_data, *app, {});
  v->show();
  v->_show_reply();
  const QScrollBar* body_bar = v->body_text->verticalScrollBar();
  ASSERT_TRUE(body_bar->isVisible());
  EXPECT_EQ(body_bar->mapTo(v->body_text, QPoint(body_bar->width(), 0)).x(), v->body_text->width());
  ReplyComposer* block = v->composer;
  QList<QScrollBar*> bars;
  for (QScrollBar* b : block->findChildren<QScrollBar*>())
    if (b->isVisible() && b->orientation() == Qt::Vertical) bars << b;
  ASSERT_EQ(bars.size(), 1);
  QScrollBar* bar = bars[0];
  auto in_block = [&](const QWidget* w) { return QRect(w->mapTo(block, QPoint(0, 0)), w->size()); };
  const QRect shown = in_block(bar);
  const QRect text = in_block(block->reply_text);
  const QRect send = in_block(block->send_btn);
  EXPECT_EQ(shown.right(), block->width() - 10 - 1);
  EXPECT_EQ(shown.top(), text.top());
  EXPECT_EQ(shown.bottom(), send.bottom());
  EXPECT_EQ(text.right() + 1, shown.left());
  EXPECT_LT(in_block(block->status_label).right(), shown.left());

  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("line %1").arg(i);
  block->reply_text->setPlainText(lines.join('\n'));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 30000));
  auto top_line = [&] { return block->reply_text->cursorForPosition({0, 0}).blockNumber(); };
  bar->setValue(bar->maximum());
  EXPECT_GT(top_line(), 150);
  block->reply_text->moveCursor(QTextCursor::Start);  // the text scrolls: the bar follows
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(top_line(), 0);
}

namespace {

// 1,500 addresses, some 51 KB: longer than a line edit keeps unless told otherwise.
QString long_address_list() {
  QStringList addresses;
  for (int i = 1; i <= 1500; ++i)
    addresses << QStringLiteral("member%1@lists.example.com.au").arg(i, 4, 10, QLatin1Char('0'));
  return addresses.join(QStringLiteral(", "));
}

}  // namespace

// Pasted or merged by the picker, an address list is kept whole: a cut one would send to
// addresses nobody typed.
TEST_F(ViewerFixture, LongAddressListsAreNeverCut) {
  const QString list = long_address_list();
  ASSERT_GT(list.size(), 32767);
  Account account = record("x")._acc_data;
  app->grid->load_accounts({account});
  auto* v = new EmailViewerWindow(&root, record("x"), account, *app, {});
  v->show();
  v->_show_reply();
  auto paste = [&](QLineEdit* field) {
    field->clear();
    QApplication::clipboard()->setText(list);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  };
  paste(v->composer->reply_to_entry);
  EXPECT_EQ(v->composer->reply_to_entry->text(), list);
  paste(v->composer->bcc_entry);
  EXPECT_EQ(v->composer->bcc_entry->text(), list);

  v->_pick_bcc_accounts();
  auto* picker = v->findChild<BccPicker*>();
  ASSERT_NE(picker, nullptr);
  paste(picker->others_entry);
  EXPECT_EQ(picker->others_entry->text(), list);
  picker->others_entry->setText(QStringLiteral("member1500@lists.example.com.au, new@x.test"));
  picker->boxes[0]->setChecked(true);
  picker->apply_selection();
  EXPECT_EQ(v->composer->bcc_entry->text(), list + QStringLiteral(", me@y.test, new@x.test"));
}
