// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostLookup.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QTimer>

QList<QHostAddress> HostLookup::resolve(const QString& host, int timeout_ms) {
  QHostAddress literal;
  // An address literal needs neither the lookup nor the event loop.
  if (literal.setAddress(host)) return {literal};
  if (host.trimmed().isEmpty()) throw HostLookupError("no server name is given");

  QEventLoop loop;
  QObject receiver;
  std::optional<QHostInfo> answer;
  const int id = QHostInfo::lookupHost(host, &receiver, [&](const QHostInfo& info) {
    answer = info;
    loop.quit();
  });
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(timeout_ms);
  // Had the callback already run, its quit() would have come before exec() and been lost, leaving
  // the loop to wait for the timer.
  if (!answer) loop.exec();
  if (!answer) {
    // The callback refers to local variables of this call, so it must not run after the call has
    // ended. Aborting the lookup and destroying `receiver` see to that.
    QHostInfo::abortHostLookup(id);
    throw HostLookupError(QStringLiteral("looking up %1 took longer than %2 seconds")
                              .arg(host, QString::number(timeout_ms / 1000.0))
                              .toStdString());
  }
  if (answer->error() != QHostInfo::NoError || answer->addresses().isEmpty())
    throw HostLookupError(QStringLiteral("cannot find the server %1: %2")
                              .arg(host, answer->errorString())
                              .toStdString());
  return answer->addresses();
}
