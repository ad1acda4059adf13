// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretServiceStore.h"

#include "Account.h"

#include <QCryptographicHash>
#include <QFile>

#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const GENERIC_SCHEMA = "org.freedesktop.Secret.Generic";
const char* const DIRECTORY_PREFIX = "corvantis-dir-";

const SecretSchema* schema() {
  static const SecretSchema s = {GENERIC_SCHEMA,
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

[[noreturn]] void stays_locked() { throw CredentialUnreadableError("the keyring stays locked"); }

// The entry's attributes as C strings; names with a control character name no entry.
std::pair<QByteArray, QByteArray> attributes(const QString& service, const QString& user) {
  if (holds_control_character(service) || holds_control_character(user))
    throw CredentialStoreError(
        "the secret store cannot take a name that holds a control character");
  return {service.toUtf8(), user.toUtf8()};
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ServicePtr = std::unique_ptr<SecretService, Unref>;
using ItemPtr = std::unique_ptr<SecretItem, Unref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

ServicePtr connect() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service || error) {
    if (service) g_object_unref(service);
    fail(error);
  }
  return ServicePtr(service);
}

AttributesPtr new_attributes() {
  return AttributesPtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

void set(GHashTable* table, const QByteArray& name, const QByteArray& value) {
  g_hash_table_replace(table, g_strdup(name.constData()), g_strdup(value.constData()));
}

bool is_directory_attribute(const char* name) { return g_str_has_prefix(name, DIRECTORY_PREFIX); }

bool has_record(GHashTable* table) {
  GHashTableIter it;
  gpointer name = nullptr;
  g_hash_table_iter_init(&it, table);
  while (g_hash_table_iter_next(&it, &name, nullptr))
    if (is_directory_attribute(static_cast<const char*>(name))) return true;
  return false;
}

// The entries named (service, user), with one further attribute if `extra` is given, locked
// ones included: a search does not unlock.
class Entries {
 public:
  Entries(SecretService* service, const std::pair<QByteArray, QByteArray>& names,
          const std::pair<QByteArray, QByteArray>* extra = nullptr)
      : service_(service), query_(new_attributes()) {
    set(query_.get(), "service", names.first);
    set(query_.get(), "username", names.second);
    if (extra) set(query_.get(), extra->first, extra->second);
    search();
  }

  bool empty() const { return unlocked_.empty() && locked_.empty(); }
  const std::vector<ItemPtr>& unlocked() const { return unlocked_; }
  bool any_locked() const { return !locked_.empty(); }

  // Asks the service to unlock the locked entries, then looks again.
  void unlock() {
    if (locked_.empty()) return;
    GList* objects = nullptr;
    for (const ItemPtr& item : locked_) objects = g_list_append(objects, item.get());
    GError* error = nullptr;
    // Without an agent to ask (headless) the service refuses at once: nothing is unlocked.
    secret_service_unlock_sync(service_, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    if (error) fail(error);
    search();
  }

 private:
  void search() {
    unlocked_.clear();
    locked_.clear();
    GError* error = nullptr;
    GList* found = secret_service_search_sync(service_, nullptr, query_.get(), SECRET_SEARCH_ALL,
                                              nullptr, &error);
    for (GList* l = found; l; l = l->next) {
      ItemPtr item(static_cast<SecretItem*>(l->data));
      (secret_item_get_locked(item.get()) ? locked_ : unlocked_).push_back(std::move(item));
    }
    g_list_free(found);
    if (error) fail(error);
  }

  SecretService* service_;
  AttributesPtr query_;
  std::vector<ItemPtr> unlocked_;
  std::vector<ItemPtr> locked_;
};

void set_attributes(SecretItem* item, GHashTable* table) {
  GError* error = nullptr;
  secret_item_set_attributes_sync(item, nullptr, table, nullptr, &error);
  if (error) fail(error);
}

// Adds the record of `directory` to an entry that has a record and lacks it.
void add_directory(SecretItem* item, const QByteArray& name, const QByteArray& directory) {
  AttributesPtr table(secret_item_get_attributes(item));
  if (!has_record(table.get()) || g_hash_table_contains(table.get(), name.constData())) return;
  set(table.get(), name, directory);
  set_attributes(item, table.get());
}

ValuePtr text_value(const QString& secret) {
  if (secret.contains(QChar(0)))
    throw CredentialStoreError(
        "the secret store cannot take a password that holds a NUL character");
  const QByteArray bytes = secret.toUtf8();
  return ValuePtr(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
}

}  // namespace

SecretServiceStore::SecretServiceStore(QString collection) : collection_(std::move(collection)) {}

QString SecretServiceStore::directory_attribute(const QString& directory) {
  const QByteArray hash =
      QCryptographicHash::hash(QFile::encodeName(directory), QCryptographicHash::Sha256);
  return QLatin1String(DIRECTORY_PREFIX) + QString::fromLatin1(hash.toHex().left(32));
}

void SecretServiceStore::write(const QString& service, const QString& user, const QString& secret,
                               const QString& directory) {
  const auto names = attributes(service, user);
  const ValuePtr value = text_value(secret);
  const QByteArray mark = directory_attribute(directory).toUtf8();
  const QByteArray path = directory.toUtf8();
  const ServicePtr connection = connect();
  Entries entries(connection.get(), names);
  if (entries.unlocked().empty()) entries.unlock();
  if (entries.empty()) {
    const AttributesPtr table = new_attributes();
    set(table.get(), "xdg:schema", GENERIC_SCHEMA);
    set(table.get(), "service", names.first);
    set(table.get(), "username", names.second);
    set(table.get(), mark, path);
    const QByteArray label =
        QStringLiteral("Password for '%1' on '%2'").arg(user, service).toUtf8();
    const QByteArray collection = collection_.toUtf8();
    GError* error = nullptr;
    const gboolean ok =
        secret_service_store_sync(connection.get(), nullptr, table.get(), collection.constData(),
                                  label.constData(), value.get(), nullptr, &error);
    if (!ok || error) fail(error);
    return;
  }
  if (entries.unlocked().empty()) stays_locked();
  // A copy that stays locked in another collection is left behind; reads take an unlocked one.
  for (const ItemPtr& item : entries.unlocked()) {
    GError* error = nullptr;
    secret_item_set_secret_sync(item.get(), value.get(), nullptr, &error);
    if (error) fail(error);
    add_directory(item.get(), mark, path);
  }
}

std::optional<StoredCredential> SecretServiceStore::read(const QString& service,
                                                         const QString& user, Unlock unlock) {
  const auto names = attributes(service, user);
  const ServicePtr connection = connect();
  Entries entries(connection.get(), names);
  if (entries.empty()) return std::nullopt;
  if (entries.unlocked().empty() && unlock == Unlock::Ask) entries.unlock();
  if (entries.unlocked().empty()) stays_locked();

  SecretItem* item = entries.unlocked().front().get();
  GError* error = nullptr;
  secret_item_load_secret_sync(item, nullptr, &error);
  if (error) fail(error);
  const ValuePtr value(secret_item_get_secret(item));
  if (!value) throw CredentialUnreadableError("the secret store gave no password for it");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Anything else could not be written back unchanged.
  if (!g_utf8_validate(bytes, gssize(length), nullptr) || memchr(bytes, 0, length))
    throw CredentialUnreadableError("the stored password is not text");
  StoredCredential entry{QString::fromUtf8(bytes, qsizetype(length)), {}};

  const AttributesPtr table(secret_item_get_attributes(item));
  GHashTableIter it;
  gpointer name = nullptr, path = nullptr;
  g_hash_table_iter_init(&it, table.get());
  while (g_hash_table_iter_next(&it, &name, &path))
    if (is_directory_attribute(static_cast<const char*>(name)))
      entry.directories << QString::fromUtf8(static_cast<const char*>(path));
  entry.directories.sort();
  return entry;
}

void SecretServiceStore::record_use(const QString& service, const QString& user,
                                    const QString& directory) {
  const auto names = attributes(service, user);
  const ServicePtr connection = connect();
  Entries entries(connection.get(), names);
  for (const ItemPtr& item : entries.unlocked())
    add_directory(item.get(), directory_attribute(directory).toUtf8(), directory.toUtf8());
}

void SecretServiceStore::release(const QString& service, const QString& user,
                                 const QString& directory) {
  const auto names = attributes(service, user);
  const std::pair<QByteArray, QByteArray> mark{directory_attribute(directory).toUtf8(),
                                               directory.toUtf8()};
  const ServicePtr connection = connect();
  // Found by the record's attribute, which a search matches also while the entry is locked.
  Entries entries(connection.get(), names, &mark);
  entries.unlock();
  if (entries.any_locked()) stays_locked();
  for (const ItemPtr& item : entries.unlocked()) {
    const AttributesPtr table(secret_item_get_attributes(item.get()));
    g_hash_table_remove(table.get(), mark.first.constData());
    GError* error = nullptr;
    if (has_record(table.get())) {
      set_attributes(item.get(), table.get());
      continue;
    }
    secret_item_delete_sync(item.get(), nullptr, &error);
    if (error) fail(error);
  }
}

void SecretServiceStore::remove(const QString& service, const QString& user) {
  const auto [s, u] = attributes(service, user);
  GError* error = nullptr;
  // Every matching entry goes; false without an error means there was none.
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "username",
                             u.constData(), nullptr);
  if (error) fail(error);
}
