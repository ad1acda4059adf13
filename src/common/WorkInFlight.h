// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

// The work that closing the program would cut off: replies being sent and deletions running
// on a server. Each registers when its worker starts and unregisters once its outcome has been
// handled; the close asks first while any is registered. UI thread only.
class WorkInFlight {
 public:
  using Id = quint64;
  // What closing would cut off: a reply that may not go out, a deletion left half done.
  enum class Kind { Send, Deletion };

  // `what` says what runs, for the question on closing ("Sending the reply ...").
  Id begin(Kind kind, const QString& what);
  // Unknown or already ended ids are ignored.
  void end(Id id);

  bool empty() const { return running_.empty(); }
  // Called after every begin, and every end of running work.
  std::function<void()> on_change;
  bool running(Kind kind) const;
  // What runs, in the order it began.
  QStringList descriptions() const;

 private:
  struct Work {
    Kind kind;
    QString what;
  };
  std::map<Id, Work> running_;
  Id next_ = 1;
};
