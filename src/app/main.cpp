// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationLook.h"
#include "CoreDumpBlocker.h"
#include "CorvantisApp.h"
#include "DesktopNotifier.h"
#include "MainWindowCloseGuard.h"
#include "ProgramEnd.h"
#include "WorkingDirectoryLock.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

int main(int argc, char** argv) {
  CoreDumpBlocker::block();  // before any password is in memory
  QApplication app(argc, argv);
  // Ties the windows to the installed menu entry and its icon (Wayland's app id).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.corvantis.Corvantis"));
  apply_application_look(app);

  // Before any state file is read or written.
  WorkingDirectoryLock lock;
  if (const std::optional<QString> busy = lock.take(QDir::currentPath())) {
    MessageBoxDialogs().show_error(nullptr, QStringLiteral("Corvantis"), *busy);
    return 1;
  }

  // Asked once, before the main window exists.
  AppServices services;
  if (DesktopNotifier::service_available()) services.notifier = std::make_shared<DesktopNotifier>();

  int rc = 0;
  {
    // The main window is the only window that keeps the program running: viewer windows and
    // dialogs clear Qt::WA_QuitOnClose, so closing the main window ends the event loop.
    QWidget root;
    // Also while a message box or the date picker holds the program's input; a send or a
    // deletion in flight asks first there too.
    CorvantisApp* running = nullptr;
    MainWindowCloseGuard close_guard(&root, [&lock, &running] {
      if (running && !running->confirm_close()) return;
      lock.release();
      end_program(0);
    });
    CorvantisApp corvantis(&root, std::move(services));
    running = &corvantis;
    root.show();
    rc = app.exec();
  }
  lock.release();
  end_program(rc);
}
