// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Notifier.h"

#include <functional>
#include <vector>

// Notification requests, with what the status line showed when each was made.
class RecordingNotifier : public Notifier {
 public:
  struct Request {
    QString app_name, title, message;
    int seconds;
    QString status_then;
  };
  std::function<QString()> status;
  std::vector<Request> requests;
  void notify(const QString& app_name, const QString& title, const QString& message,
              int seconds) override {
    requests.push_back({app_name, title, message, seconds, status ? status() : QString()});
  }
};
