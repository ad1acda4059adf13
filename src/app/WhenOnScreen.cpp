// SPDX-License-Identifier: GPL-3.0-or-later
#include "WhenOnScreen.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

// Waits through event filters, first on the widget and then on its QWindow, and runs the task at
// the first exposure. The object belongs to `owner` and deletes itself after firing.
// watch_handle() runs at construction and again at each show, as the QWindow may come late.
void WhenOnScreen::run(QWidget* window, QObject* owner, std::function<void()> task) {
  new WhenOnScreen(window, owner, std::move(task));
}

WhenOnScreen::WhenOnScreen(QWidget* window, QObject* owner, std::function<void()> task)
    : QObject(owner), window_(window), task_(std::move(task)) {
  window->installEventFilter(this);
  watch_handle();
}

void WhenOnScreen::watch_handle() {
  // The window system's window exists once the widget is shown (or earlier, when asked for).
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (!handle || handle == handle_) return;
  handle_ = handle;
  handle->installEventFilter(this);
  // Already on screen, so there may be no further expose event to wait for.
  if (window_->isVisible() && handle->isExposed()) fire();
}

bool WhenOnScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Show) {
    watch_handle();
  } else if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed()) {
    fire();
  }
  return QObject::eventFilter(watched, event);
}

void WhenOnScreen::fire() {
  if (!task_) return;
  if (window_) window_->removeEventFilter(this);
  if (handle_) handle_->removeEventFilter(this);
  // Emptied before the call, so an event arriving during the task cannot run it twice.
  const std::function<void()> task = std::exchange(task_, {});
  deleteLater();
  task();
}
