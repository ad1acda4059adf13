// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkInFlight.h"

// Keeps running work in a map keyed by ids that count up from 1, so walking the map lists the work
// in the order it began.
WorkInFlight::Id WorkInFlight::begin(Kind kind, const QString& what) {
  const Id id = next_++;
  running_.emplace(id, Work{kind, what});
  return id;
}

void WorkInFlight::end(Id id) { running_.erase(id); }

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
