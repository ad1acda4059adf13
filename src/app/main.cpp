#include "ApplicationLook.h"
#include "CorvantisApp.h"
#include "DesktopNotifier.h"
#include "MainWindowCloseGuard.h"
#include "ProgramEnd.h"

#include <QApplication>
#include <QWidget>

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
    // Also while a message box or the date picker holds the program's input.
    MainWindowCloseGuard close_guard(&root, [] { end_program(0); });
    CorvantisApp corvantis(&root, std::move(services));
    root.show();
    rc = app.exec();
  }
  end_program(rc);
}
