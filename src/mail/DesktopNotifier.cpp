// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");

// Services with the body-markup capability read the message as markup.
QString escape_markup(QString text) {
  return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
      .replace(QLatin1Char('<'), QLatin1String("&lt;"))
      .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

}  // namespace

bool DesktopNotifier::service_available() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // Asked before the window appears: a bus that does not answer must not hold the start long.
  const auto ask = [&bus](const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().first()
               : QVariant();
  };
  if (ask(QStringLiteral("NameHasOwner"), {SERVICE}).toBool()) return true;
  return ask(QStringLiteral("ListActivatableNames"), {}).toStringList().contains(SERVICE);
}

void DesktopNotifier::notify(const QString& app_name, const QString& title, const QString& message,
                             int display_seconds) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("Notify"));
  call << app_name << quint32(0) << QString() << title << escape_markup(message) << QStringList()
       << QVariantMap() << qint32(display_seconds * 1000);
  QDBusConnection::sessionBus().send(call);
}
