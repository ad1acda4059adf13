// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Notifier.h"

// Notifications through the freedesktop notification service on the session bus.
class DesktopNotifier : public Notifier {
 public:
  // Whether the session bus has a notification service, running or startable. Asked once,
  // when the program starts.
  static bool service_available();

  // Sends the request without waiting for an answer; a failure goes unnoticed. The message is
  // markup-escaped, since services may render markup in it.
  void notify(const QString& app_name, const QString& title, const QString& message,
              int display_seconds) override;
};
