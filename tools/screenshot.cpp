// Renders the main window to a PNG file without a display:
//   QT_QPA_PLATFORM=offscreen corvantis_screenshot [options] OUT.png
// By default the window has the size a 1920 x 1080 screen gives it.
#include "ApplicationLook.h"
#include "CorvantisApp.h"
#include "WindowGeometry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextStream>
#include <QWidget>

int main(int argc, char** argv) {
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
  args.addOptions({size_opt, status_opt, progress_opt});
  args.process(app);
  if (args.positionalArguments().size() != 1) args.showHelp(2);

  QSize size = WindowGeometry::for_screen({1920, 1080}).size();
  if (args.isSet(size_opt)) {
    const auto m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(args.value(size_opt));
    if (!m.hasMatch()) {
      QTextStream(stderr) << "--size takes WIDTHxHEIGHT\n";
      return 2;
    }
    size = {m.captured(1).toInt(), m.captured(2).toInt()};
  }

  QWidget root;
  CorvantisApp corvantis(&root);
  if (args.isSet(status_opt)) corvantis.status_var = args.value(status_opt);
  if (args.isSet(progress_opt)) corvantis.progress_var = args.value(progress_opt).toDouble();
  root.resize(size);
  root.show();
  QApplication::processEvents();
  const QString out = args.positionalArguments().first();
  if (!root.grab().save(out)) {
    QTextStream(stderr) << "cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
