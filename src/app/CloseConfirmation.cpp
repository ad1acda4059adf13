// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloseConfirmation.h"

#include "Dialogs.h"
#include "WorkInFlight.h"

#include <QCloseEvent>
#include <QStringList>
#include <QWidget>

CloseConfirmation::CloseConfirmation(QWidget* window, WorkInFlight& work, Dialogs& dialogs)
    : window_(window), work_(work), dialogs_(dialogs) {
  window->installEventFilter(this);
}

CloseConfirmation::~CloseConfirmation() { work_.on_change = {}; }

bool CloseConfirmation::may_close() {
  if (work_.empty()) return true;
  if (asking_) return false;
  asking_ = true;
  std::optional<bool> answer;
  while (!answer && !work_.empty()) {
    std::function<void()> take_back;
    work_.on_change = [&take_back] {
      if (take_back) take_back();
    };
    answer = dialogs_.ask_yes_no_revocable(window_, QStringLiteral("Quit Corvantis?"), question(),
                                           /*warning=*/true, Dialogs::Default::No, take_back);
    work_.on_change = {};
  }
  asking_ = false;
  return answer.value_or(false);
}

QString CloseConfirmation::question() const {
  QStringList running;
  for (const QString& what : work_.descriptions()) running << QStringLiteral("• ") + what;
  // Only what the running work can suffer.
  QStringList lost;
  if (work_.running(WorkInFlight::Kind::Send)) lost << QStringLiteral("a reply may not go out");
  if (work_.running(WorkInFlight::Kind::Deletion))
    lost << QStringLiteral("a deletion may be left half done");
  return QStringLiteral(
             "Still running:\n\n%1\n\nQuitting now stops it where it is: %2.\n\nQuit anyway?")
      .arg(running.join(QLatin1Char('\n')), lost.join(QStringLiteral(", ")));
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
