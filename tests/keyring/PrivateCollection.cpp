// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateCollection.h"

#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <stdexcept>

namespace {

// Creates, locks, unlocks and deletes a collection through synchronous D-Bus calls. The
// constructor, lock() and unlock() all go through call(), which turns a D-Bus error into an
// exception and hands back a reply that the caller must unref. The constructor keeps the object
// path from its reply in path_, and the later calls name the collection by it.
const char* const BUS_NAME = "org.freedesktop.secrets";
const char* const SERVICE_PATH = "/org/freedesktop/secrets";
const char* const MASTER_INTERFACE = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";
const char* const MASTER_PASSWORD = "corvantis-private-collection";

// Takes ownership of `error`: the message is copied before the free, because the throw leaves no
// later chance for it.
void check(GError* error, const char* what) {
  if (!error) return;
  const std::string text = std::string(what) + ": " + error->message;
  g_error_free(error);
  throw std::runtime_error(text);
}

// Calls `method` over the Secret Service's own connection: a secret encoded for its session is
// accepted only from there.
GVariant* call(const char* path, const char* interface, const char* method, GVariant* args) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  check(error, "cannot reach the secret service");
  GVariant* reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
                                                BUS_NAME, path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
  // Released before the check, which may throw and would then leak the reference.
  g_object_unref(service);
  check(error, method);
  return reply;
}

// The master password, encoded for the session of that connection.
GVariant* master_password() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  check(error, "cannot reach the secret service");
  SecretValue* value = secret_value_new(MASTER_PASSWORD, -1, "text/plain");
  GVariant* encoded = secret_service_encode_dbus_secret(service, value);
  secret_value_unref(value);
  g_object_unref(service);
  return encoded;
}

}  // namespace

PrivateCollection::PrivateCollection() {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                        g_variant_new_string("Corvantis test: locked keyring"));
  // g_variant_new ends and clears the builder, so it needs no clearing here; `@` takes the encoded
  // secret as a ready-made value.
  GVariant* reply = call(SERVICE_PATH, MASTER_INTERFACE, "CreateWithMasterPassword",
                         g_variant_new("(a{sv}@(oayays))", &properties, master_password()));
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  // `&o` lends a pointer into the reply, so the path is copied before the unref.
  path_ = path;
  g_variant_unref(reply);
}

// A test may leave the collection locked, so the unlock comes before Delete. An exception leaving
// a destructor would end the process, hence the catch.
PrivateCollection::~PrivateCollection() {
  try {
    unlock();
    g_variant_unref(call(path_.c_str(), "org.freedesktop.Secret.Collection", "Delete", nullptr));
  } catch (const std::runtime_error&) {
    // The keyring goes with the test environment anyway.
  }
}

void PrivateCollection::lock() {
  // `^ao` reads a null-terminated array.
  const gchar* paths[] = {path_.c_str(), nullptr};
  g_variant_unref(
      call(SERVICE_PATH, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths)));
}

void PrivateCollection::unlock() {
  g_variant_unref(call(SERVICE_PATH, MASTER_INTERFACE, "UnlockWithMasterPassword",
                       g_variant_new("(o@(oayays))", path_.c_str(), master_password())));
}
