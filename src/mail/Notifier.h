// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A passing notification outside the program's windows. Nothing comes back: whether it was
// shown is the desktop's matter.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const QString& app_name, const QString& title, const QString& message,
                      int display_seconds) = 0;
};
