#include "WorkInFlight.h"

WorkInFlight::Id WorkInFlight::begin(const QString& what) {
  const Id id = next_++;
  running_.emplace(id, what);
  return id;
}

void WorkInFlight::end(Id id) { running_.erase(id); }

QStringList WorkInFlight::descriptions() const {
  QStringList out;
  for (const auto& [id, what] : running_) out << what;
  return out;
}
