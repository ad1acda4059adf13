// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class QWindow;

// Runs a task once a window is on screen: shown, and exposed by the window system. A box that
// comes over a window must wait for it, or it stands alone on the desktop with nothing behind.
// The task runs while the window system's expose event is delivered: it posts what it does.
class WhenOnScreen : public QObject {
 public:
  // Watches `window` until the task has run, once; `owner` ends the watch early.
  static void run(QWidget* window, QObject* owner, std::function<void()> task);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WhenOnScreen(QWidget* window, QObject* owner, std::function<void()> task);
  void watch_handle();
  void fire();

  QPointer<QWidget> window_;
  QPointer<QWindow> handle_;
  std::function<void()> task_;
};
