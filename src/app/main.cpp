#include "ApplicationLook.h"
#include "CorvantisApp.h"
#include "DesktopNotifier.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  apply_application_look(app);

  // Asked once, before the main window exists.
  AppServices services;
  if (DesktopNotifier::service_available()) services.notifier = std::make_shared<DesktopNotifier>();

  int rc = 0;
  {
    // The main window is the only window that keeps the program running: viewer windows and
    // dialogs clear Qt::WA_QuitOnClose, so closing the main window ends the event loop.
    QWidget root;
    CorvantisApp corvantis(&root, std::move(services));
    root.show();
    rc = app.exec();
  }
  // Workers may still be blocked in a network read; they must not keep the program alive or
  // race static destructors, so the process ends here without further clean-up.
  std::fflush(nullptr);
  std::_Exit(rc);
}
