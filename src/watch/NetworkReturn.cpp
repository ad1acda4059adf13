// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetworkReturn.h"

NetworkReturn::NetworkReturn(std::function<void()> back, bool use_desktop, QObject* parent)
    : QObject(parent), back_(std::move(back)) {
  if (!use_desktop ||
      !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
    return;
  QNetworkInformation* info = QNetworkInformation::instance();
  if (!info) return;
  online_ = info->reachability() == QNetworkInformation::Reachability::Online;
  connect(info, &QNetworkInformation::reachabilityChanged, this,
          &NetworkReturn::reachability_changed);
}

void NetworkReturn::reachability_changed(QNetworkInformation::Reachability now) {
  const bool online = now == QNetworkInformation::Reachability::Online;
  const bool back = online && !online_;
  online_ = online;
  if (back && back_) back_();
}
