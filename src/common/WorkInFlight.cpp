// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkInFlight.h"

WorkInFlight::Id WorkInFlight::begin(Kind kind, const QString& what) {
  const Id id = next_++;
  running_.emplace(id, Work{kind, what});
  if (on_change) on_change();
  return id;
}

void WorkInFlight::end(Id id) {
  if (running_.erase(id) > 0 && on_change) on_change();
}

bool WorkInFlight::running(Kind kind) const {
  for (const auto& [id, work] : running_)
    if (work.kind == kind) return true;
  return false;
}

QStringList WorkInFlight::descriptions() const {
  QStringList out;
  for (const auto& [id, work] : running_) out << work.what;
  return out;
}
