// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretServiceStore.h"

#include "Account.h"

#include <libsecret/secret.h>

#include <string>
#include <utility>

namespace {

// Keeps secrets in the desktop's Secret Service through libsecret's blocking calls. write, read
// and remove go the same way: attributes checks and encodes the two names, the libsecret call
// takes them as name and value pairs ended by a null pointer, and fail turns an error into an
// exception. All three use this one schema, so they address entries by the same attributes.
const SecretSchema* schema() {
  static const SecretSchema s = {"org.freedesktop.Secret.Generic",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

// Takes over the error and frees it. The text is copied first because the message belongs to the
// error and goes with it. A null error is allowed and gives "unknown error".
[[noreturn]] void fail(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  throw CredentialStoreError(text);
}

// The entry's attributes as C strings; names with a control character name no entry.
std::pair<QByteArray, QByteArray> attributes(const QString& service, const QString& user) {
  if (holds_control_character(service) || holds_control_character(user))
    throw CredentialStoreError(
        "the secret store cannot take a name that holds a control character");
  return {service.toUtf8(), user.toUtf8()};
}

}  // namespace

void SecretServiceStore::write(const QString& service, const QString& user, const QString& secret) {
  // s and u own the bytes that constData points to, so they must live until the libsecret call
  // returns.
  const auto [s, u] = attributes(service, user);
  if (secret.contains(QChar(0)))
    throw CredentialStoreError(
        "the secret store cannot take a password that holds a NUL character");
  const QByteArray p = secret.toUtf8();
  const QByteArray label = QStringLiteral("Password for '%1' on '%2'").arg(user, service).toUtf8();
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.constData(), p.constData(), nullptr, &error,
      "service", s.constData(), "username", u.constData(), nullptr);
  // Either sign counts as failure, also a false result that came without an error; fail copes with
  // the null.
  if (!ok || error) fail(error);
}

std::optional<QString> SecretServiceStore::read(const QString& service, const QString& user) {
  const auto [s, u] = attributes(service, user);
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(),
                                             "username", u.constData(), nullptr);
  // Must come before the null check: a failed lookup also returns null, and would otherwise pass
  // for an entry that does not exist.
  if (error) fail(error);
  if (!found) return std::nullopt;
  // Copies the text before found is freed. An entry with an empty secret gives an empty string,
  // not none.
  QString secret = QString::fromUtf8(found);
  secret_password_free(found);  // wipes the copy libsecret made
  return secret;
}

void SecretServiceStore::remove(const QString& service, const QString& user) {
  const auto [s, u] = attributes(service, user);
  GError* error = nullptr;
  // Every matching entry goes; false without an error means there was none.
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "username",
                             u.constData(), nullptr);
  // The error alone decides, so removing an entry that does not exist ends quietly.
  if (error) fail(error);
}
