// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloseConfirmation.h"

#include "Dialogs.h"
#include "WorkInFlight.h"

#include <QCloseEvent>
#include <QStringList>
#include <QWidget>

// Filters the window's close events and lets one through only when may_close agrees. With work in
// flight, may_close builds its question from the descriptions and kinds of that work.
CloseConfirmation::CloseConfirmation(QWidget* window, const WorkInFlight& work, Dialogs& dialogs)
    : window_(window), work_(work), dialogs_(dialogs) {
  window->installEventFilter(this);
}

bool CloseConfirmation::may_close() {
  if (work_.empty()) return true;
  // An open question keeps handling events, so another close request can get here before the first
  // is answered.
  if (asking_) return false;
  asking_ = true;
  QStringList running;
  for (const QString& what : work_.descriptions()) running << QStringLiteral("• ") + what;
  // Only what the running work can suffer.
  QStringList lost;
  if (work_.running(WorkInFlight::Kind::Send)) lost << QStringLiteral("a reply may not go out");
  if (work_.running(WorkInFlight::Kind::Deletion))
    lost << QStringLiteral("a deletion may be left half done");
  const bool yes = dialogs_.ask_yes_no(
      window_, QStringLiteral("Quit Corvantis?"),
      QStringLiteral("Still running:\n\n%1\n\nQuitting now stops it where it is: %2.\n\nQuit "
                     "anyway?")
          .arg(running.join(QLatin1Char('\n')), lost.join(QStringLiteral(", "))),
      /*warning=*/true, Dialogs::Default::No);
  asking_ = false;
  return yes;
}

bool CloseConfirmation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close && !may_close()) {
    // A close event starts out accepted: returning true alone would keep it from the window's
    // handler, yet the window would still close.
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
