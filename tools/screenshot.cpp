// Renders the main window to a PNG file without a display:
//   QT_QPA_PLATFORM=offscreen corvantis_screenshot OUT.png [WIDTHxHEIGHT]
// The size defaults to what a 1920 x 1080 screen gives the window.
#include "ApplicationLook.h"
#include "CorvantisApp.h"
#include "WindowGeometry.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTextStream>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  apply_application_look(app);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    QTextStream(stderr) << "usage: corvantis_screenshot OUT.png [WIDTHxHEIGHT]\n";
    return 2;
  }
  QSize size = WindowGeometry::for_screen({1920, 1080}).size();
  if (args.size() > 2) {
    const auto m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(args[2]);
    if (!m.hasMatch()) {
      QTextStream(stderr) << "size must be WIDTHxHEIGHT\n";
      return 2;
    }
    size = {m.captured(1).toInt(), m.captured(2).toInt()};
  }

  QWidget root;
  CorvantisApp corvantis(&root);
  root.resize(size);
  root.show();
  QApplication::processEvents();
  if (!root.grab().save(args[1])) {
    QTextStream(stderr) << "cannot write " << args[1] << "\n";
    return 1;
  }
  return 0;
}
