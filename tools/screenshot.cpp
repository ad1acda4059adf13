// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window to a PNG file without a display:
//   QT_QPA_PLATFORM=offscreen corvantis_screenshot [options] OUT.png
// By default the window has the size a 1920 x 1080 screen gives it. --scale F renders as a
// desktop scaled to F × 100 % does (QT_SCALE_FACTOR=F): the window has the size that screen
// gives it at that scale, and the picture has F device pixels to the window's pixel.
#include "ApplicationLook.h"
#include "BccPicker.h"
#include "CorvantisApp.h"
#include "DateTimePicker.h"
#include "EmailRecord.h"
#include "EmailViewerWindow.h"
#include "OptionsBar.h"
#include "ReplyComposer.h"
#include "Theme.h"
#include "WindowGeometry.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTextStream>
#include <QWidget>
#include <cmath>
#include <memory>

namespace {

// The value of --scale among the arguments, read before the application object exists: Qt
// takes QT_SCALE_FACTOR from the environment when that object is made.
QByteArray scale_argument(int argc, char** argv) {
  // Both spellings are accepted, "--scale 1.5" and "--scale=1.5", and the first match wins. A
  // trailing "--scale" with nothing after it yields an empty result here; the command line parser
  // in main then rejects it.
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--scale" && i + 1 < argc) return argv[i + 1];
    // The prefix "--scale=" is 8 characters long, so "--scale=1.5" gives "1.5".
    if (arg.startsWith("--scale=")) return arg.mid(8);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray scale = scale_argument(argc, argv);
  bool scale_ok = true;
  if (!scale.isEmpty()) {
    const double factor = scale.toDouble(&scale_ok);
    scale_ok = scale_ok && factor >= 0.5 && factor <= 4;
    if (scale_ok) qputenv("QT_SCALE_FACTOR", scale);
  }
  QApplication app(argc, argv);
  apply_application_look(app);

  QCommandLineParser args;
  args.setApplicationDescription(QStringLiteral("Renders the Corvantis main window to a PNG."));
  args.addHelpOption();
  args.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
  const QCommandLineOption size_opt(QStringLiteral("size"), QStringLiteral("window size"),
                                    QStringLiteral("WIDTHxHEIGHT"));
  const QCommandLineOption status_opt(QStringLiteral("status"), QStringLiteral("status line text"),
                                      QStringLiteral("TEXT"));
  const QCommandLineOption progress_opt(QStringLiteral("progress"),
                                        QStringLiteral("progress bar value, 0 to 100"),
                                        QStringLiteral("VALUE"));
  const QCommandLineOption accounts_opt(QStringLiteral("accounts"),
                                        QStringLiteral("fill the accounts grid with N sample rows"),
                                        QStringLiteral("N"));
  const QCommandLineOption messages_opt(
      QStringLiteral("messages"), QStringLiteral("fill the message list with N sample messages"),
      QStringLiteral("N"));
  const QCommandLineOption picker_opt(QStringLiteral("picker"),
                                      QStringLiteral("render the date and time picker instead"));
  const QCommandLineOption viewer_opt(
      QStringLiteral("viewer"),
      QStringLiteral("render a message viewer with its reply composer open instead"));
  const QCommandLineOption bcc_opt(QStringLiteral("bcc-picker"),
                                   QStringLiteral("render the BCC picker over a viewer instead"));
  const QCommandLineOption scale_opt(
      QStringLiteral("scale"), QStringLiteral("display scale, 0.5 to 4 (1.5 renders at 150 %)"),
      QStringLiteral("FACTOR"));
  const QCommandLineOption watching_opt(
      QStringLiteral("watching"),
      QStringLiteral("show \"Watch for New Mail\" ticked (no watch is started)"));
  args.addOptions({size_opt, status_opt, progress_opt, accounts_opt, messages_opt, picker_opt,
                   viewer_opt, bcc_opt, scale_opt, watching_opt});
  args.process(app);
  if (args.positionalArguments().size() != 1) args.showHelp(2);
  if (!scale_ok) {
    QTextStream(stderr) << "--scale takes a factor from 0.5 to 4, such as 1.5\n";
    return 2;
  }

  // The 1920 x 1080 screen as the program sees it at the scale in effect.
  const double dpr = app.devicePixelRatio();
  QSize size =
      WindowGeometry::for_screen({int(std::lround(1920 / dpr)), int(std::lround(1080 / dpr))})
          .size();
  if (args.isSet(size_opt)) {
    const auto m =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(args.value(size_opt));
    if (!m.hasMatch()) {
      QTextStream(stderr) << "--size takes WIDTHxHEIGHT\n";
      return 2;
    }
    size = {m.captured(1).toInt(), m.captured(2).toInt()};
  }

  QWidget root;
  CorvantisApp corvantis(&root);
  if (args.isSet(accounts_opt)) {
    std::vector<Account> samples;
    const int n = args.value(accounts_opt).toInt();
    for (int i = 0; i < n; ++i) {
      Account a = DEFAULTS;
      a.email = QStringLiteral("user%1@example.test").arg(i + 1);
      a.password = QStringLiteral("secret%1").arg(i + 1);
      a.select = i % 3 != 2;
      a.enabled = i % 4 == 3 ? QStringLiteral("No") : QStringLiteral("Yes");
      if (i % 2 == 0)
        a.last_checked = QStringLiteral("2026-12-15 07:%1:00").arg(10 + i, 2, 10, QLatin1Char('0'));
      samples.push_back(a);
    }
    corvantis.grid->load_accounts(samples);
    if (n > 2) corvantis.grid->highlight_row(2, qcolor(THEME.success_bg));
    if (n > 3) corvantis.grid->highlight_row(3, qcolor(THEME.error_bg));
  }
  if (args.isSet(messages_opt)) {
    const QStringList folders = {"INBOX", "INBOX", "INBOX", "[Gmail]/Spam", "INBOX.Junk"};
    std::vector<EmailRecord> records;
    for (int i = 0; i < args.value(messages_opt).toInt(); ++i) {
      EmailRecord r;
      r.account = QStringLiteral("user%1@example.test").arg(i % 3 + 1);
      r.date = QStringLiteral("2026-12-%1 %2:%3")
                   .arg(15 - i / 40, 2, 10, QLatin1Char('0'))
                   .arg(9 + i % 12)
                   .arg(i % 60, 2, 10, QLatin1Char('0'));
      r.from = QStringLiteral("Sender %1 <sender%1@example.test>").arg(i);
      r.subject = QStringLiteral("Quarterly report, part %1").arg(i);
      r.message_id = QStringLiteral("<m%1@example.test>").arg(i);
      r.is_unread = i % 3 == 0;
      r.folder = folders[i % folders.size()];
      records.push_back(r);
      if (i % 7 == 2) corvantis.replied_ids.insert(r.message_id);
    }
    corvantis._add_email_batch(records);
  }
  if (args.isSet(watching_opt)) {
    QCheckBox* box = corvantis.options_bar()->watch_box();
    const QSignalBlocker quiet(box);  // the look alone: nothing is watched
    box->setChecked(true);
  }
  if (args.isSet(status_opt)) corvantis.status_var = args.value(status_opt);
  if (args.isSet(progress_opt)) corvantis.progress_var = args.value(progress_opt).toDouble();
  root.resize(size);
  root.show();
  QApplication::processEvents();
  const QString out = args.positionalArguments().first();
  QWidget* shown = &root;
  std::unique_ptr<DateTimePicker> picker;
  if (args.isSet(picker_opt)) {
    picker = std::make_unique<DateTimePicker>(&root, corvantis.dialogs(),
                                              QStringLiteral("Check Emails Since..."));
    QApplication::processEvents();
    shown = picker.get();
  }
  if (args.isSet(viewer_opt) || args.isSet(bcc_opt)) {
    EmailRecord r;
    r.from = QStringLiteral("Ana Sousa <ana.sousa@example.test>");
    r.date = QStringLiteral("2026-12-15 09:42");
    r.subject = QStringLiteral("Relatório trimestral: números finais e próximos passos");
    r.message_id = QStringLiteral("<q4@example.test>");
    r.body = QStringLiteral(
        "Olá,\n\nHere are the final figures for the quarter. Revenue is up 12% on the last "
        "quarter; the details are in the attached sheet.\n\nCould you confirm the numbers for "
        "your region by Friday?\n\nObrigada,\nAna");
    corvantis.replied_ids.insert(r.message_id);
    Account account = DEFAULTS;
    account.email = QStringLiteral("user1@example.test");
    account.password = QStringLiteral("secret");
    if (corvantis.get_all_accounts().empty()) corvantis.grid->load_accounts({account});
    auto* viewer = new EmailViewerWindow(&root, r, account, corvantis, ItemRef{});
    viewer->show();
    QApplication::processEvents();
    if (args.isSet(viewer_opt)) {
      viewer->resize(780, 780);
      viewer->_show_reply();
      // After the composer, which may give the window its own size near the screen's bottom.
      if (args.isSet(size_opt)) viewer->resize(size);
      viewer->composer->bcc_entry->setText(QStringLiteral("team@example.test"));
      viewer->composer->reply_text->insertPlainText(
          QStringLiteral("Thanks Ana, the numbers for the north match ours."));
      // The reply area has the focus: its insertion cursor shows, without blinking.
      QApplication::setCursorFlashTime(0);
      viewer->activateWindow();
      shown = viewer;
    } else {
      viewer->_show_reply();
      viewer->_pick_bcc_accounts();
      shown = viewer->findChild<BccPicker*>();
      shown->resize(450, 400);
    }
    QApplication::processEvents();
  }
  if (!shown->grab().save(out)) {
    QTextStream(stderr) << "cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
