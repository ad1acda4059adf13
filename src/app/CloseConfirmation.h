// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class Dialogs;
class QWidget;
class WorkInFlight;

// Closing the main window ends the program at once, and with it every worker. While a reply
// is being sent or messages are being deleted the close asks first, naming that work; Enter
// answers No and keeps the program running. With nothing in flight it asks nothing. The
// question stays true while it is up: when the work changes it is asked again, and once
// nothing runs it is taken back and the program stays (a close then ends it at once).
class CloseConfirmation : public QObject {
 public:
  // Watches `window` until destroyed.
  CloseConfirmation(QWidget* window, WorkInFlight& work, Dialogs& dialogs);
  ~CloseConfirmation() override;

  // Whether the program may end now: yes with nothing in flight, else the user's answer. A
  // second request while the question is up is refused; the question answers it.
  bool may_close();

 protected:
  // Qt's way: a close of the window that the user refuses is ignored.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString question() const;

  QWidget* window_;
  WorkInFlight& work_;
  Dialogs& dialogs_;
  bool asking_ = false;
};
