// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationLook.h"
#include "CoreDumpBlocker.h"
#include "DesktopNotifier.h"
#include "Dialogs.h"
#include "ProgramEnd.h"
#include "ProgramWindow.h"
#include "WorkingDirectoryLock.h"

#include <QApplication>
#include <QDir>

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
    ProgramWindow window(std::move(services), [&lock] {
      lock.release();
      end_program(0);
    });
    window.root().show();
    rc = app.exec();
  }
  lock.release();
  end_program(rc);
}
