// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QNetworkInformation>
#include <QObject>
#include <functional>

// Tells when the desktop reports the network back (online after being offline or unknown),
// through Qt's network information backend (NetworkManager, GLib). Without a backend it never
// tells, and the watches find a new network at their next try.
class NetworkReturn : public QObject {
  Q_OBJECT

 public:
  // `back` runs on this thread. Without `use_desktop`, only reachability_changed() tells.
  explicit NetworkReturn(std::function<void()> back, bool use_desktop = true,
                         QObject* parent = nullptr);

  // What the backend reports, and what tests play.
  void reachability_changed(QNetworkInformation::Reachability now);

 private:
  std::function<void()> back_;
  bool online_ = true;
};
