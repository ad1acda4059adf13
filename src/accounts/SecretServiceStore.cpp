#include "SecretServiceStore.h"

#include <libsecret/secret.h>

#include <string>

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"org.freedesktop.Secret.Generic",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

[[noreturn]] void fail(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  throw CredentialStoreError(text);
}

}  // namespace

void SecretServiceStore::write(const QString& service, const QString& user, const QString& secret) {
  const QByteArray s = service.toUtf8(), u = user.toUtf8(), p = secret.toUtf8();
  const QByteArray label = QStringLiteral("Password for '%1' on '%2'").arg(user, service).toUtf8();
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.constData(), p.constData(), nullptr, &error,
      "service", s.constData(), "username", u.constData(), nullptr);
  if (!ok || error) fail(error);
}

std::optional<QString> SecretServiceStore::read(const QString& service, const QString& user) {
  const QByteArray s = service.toUtf8(), u = user.toUtf8();
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(),
                                             "username", u.constData(), nullptr);
  if (error) fail(error);
  if (!found) return std::nullopt;
  QString secret = QString::fromUtf8(found);
  secret_password_free(found);  // wipes the copy libsecret made
  return secret;
}

void SecretServiceStore::remove(const QString& service, const QString& user) {
  const QByteArray s = service.toUtf8(), u = user.toUtf8();
  GError* error = nullptr;
  // Every matching entry goes; false without an error means there was none.
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "username",
                             u.constData(), nullptr);
  if (error) fail(error);
}
