// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretServiceStore.h"

#include "Account.h"

#include <QCryptographicHash>
#include <QFile>

// For secret_service_unlock_dbus_paths, from libsecret's D-Bus path interface.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <chrono>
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

// Takes over the error and frees it. The text is copied first because the message belongs to the
// error and goes with it. A null error is allowed and gives "unknown error".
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

// One unlock's wait, in a main context of its own (as libsecret's own waiting calls use).
struct Wait {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GAsyncResult* result = nullptr;
};

void on_finished(GObject*, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  wait->result = G_ASYNC_RESULT(g_object_ref(result));
  g_main_loop_quit(wait->loop);
}

gboolean give_up(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// Asks the service to unlock the objects at `paths`, waiting at most `limit` for the answer: the
// service may put a question to the user (a desktop's unlock prompt, KeePassXC's window), and
// nobody may be there to answer it. Headless gnome-keyring refuses at once when no prompter can
// be started, but with a prompter that shows the question and gets no answer, the question stays
// open for ever. The limit is generous: a person may be typing a master password.
//
// At the limit the wait is given up and the question left open: dismissing it (what libsecret
// does when its call is cancelled) makes gnome-keyring 42 abort on an assertion. An answer given
// later unlocks the keyring for the next start or reload. The given-up wait is kept, never run
// again, so that its call never finishes into freed memory.
void unlock_paths(SecretService* service, const std::vector<std::string>& paths,
                  std::chrono::milliseconds limit) {
  std::vector<const gchar*> list;
  for (const std::string& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  auto* wait = new Wait;
  g_main_context_push_thread_default(wait->context);
  secret_service_unlock_dbus_paths(service, list.data(), nullptr, on_finished, wait);
  GSource* timer = g_timeout_source_new(guint(limit.count()));
  g_source_set_callback(timer, give_up, wait->loop, nullptr);
  g_source_attach(timer, wait->context);
  g_main_loop_run(wait->loop);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_main_context_pop_thread_default(wait->context);
  if (!wait->result) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    throw CredentialUnreadableError(
        QStringLiteral("the keyring stays locked: the unlock question had no answer within %1 s")
            .arg(seconds)
            .toStdString());
  }
  GError* error = nullptr;
  secret_service_unlock_dbus_paths_finish(service, wait->result, nullptr, &error);
  g_object_unref(wait->result);
  g_main_loop_unref(wait->loop);
  g_main_context_unref(wait->context);
  delete wait;
  if (error) fail(error);
}

// The D-Bus path of the collection that new entries go to: `collection` itself when it is a
// path, else the collection its alias names, or none.
std::optional<std::string> collection_path(SecretService* service, const QByteArray& collection) {
  if (collection.startsWith('/')) return collection.toStdString();
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
      g_dbus_proxy_get_name(G_DBUS_PROXY(service)),
      g_dbus_proxy_get_object_path(G_DBUS_PROXY(service)), "org.freedesktop.Secret.Service",
      "ReadAlias", g_variant_new("(s)", collection.constData()), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (error) fail(error);
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::optional<std::string> result;
  if (std::strcmp(path, "/") != 0) result = path;
  g_variant_unref(reply);
  return result;
}

// Whether the collection at `path` is locked, asked afresh (libsecret's cached objects follow
// changes only while a main loop runs).
bool collection_locked(SecretService* service, const std::string& path) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
      g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path.c_str(), "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (error) fail(error);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool locked =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

// The entries named (service, user), with one further attribute if `extra` is given, locked
// ones included: a search does not unlock. A service may leave out the entries of a locked
// collection (KeePassXC does while its database is locked), so nothing found in a locked
// collection is not taken for no entry.
class Entries {
 public:
  Entries(SecretService* service, const std::pair<QByteArray, QByteArray>& names,
          std::chrono::milliseconds unlock_limit,
          const std::pair<QByteArray, QByteArray>* extra = nullptr)
      : service_(service), unlock_limit_(unlock_limit), query_(new_attributes()) {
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
    std::vector<std::string> paths;
    for (const ItemPtr& item : locked_)
      paths.push_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get())));
    unlock_paths(service_, paths, unlock_limit_);
    search();
  }

  // With nothing found: whether `collection` (an alias or a path) is locked, after asking the
  // service to unlock it if `ask`, and looking again once it is unlocked.
  bool hidden_in_locked(const QByteArray& collection, bool ask) {
    const auto path = collection_path(service_, collection);
    if (!path || !collection_locked(service_, *path)) return false;
    if (!ask) return true;
    unlock_paths(service_, {*path}, unlock_limit_);
    if (collection_locked(service_, *path)) return true;
    search();
    return false;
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
  std::chrono::milliseconds unlock_limit_;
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

SecretServiceStore::SecretServiceStore(QString collection, std::chrono::milliseconds unlock_limit)
    : collection_(std::move(collection)), unlock_limit_(unlock_limit) {}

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
  Entries entries(connection.get(), names, unlock_limit_);
  if (entries.unlocked().empty()) entries.unlock();
  // Never a second entry beside one that a locked collection hides.
  if (entries.empty() && entries.hidden_in_locked(collection_.toUtf8(), true)) stays_locked();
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
  Entries entries(connection.get(), names, unlock_limit_);
  if (entries.empty() && entries.hidden_in_locked(collection_.toUtf8(), unlock == Unlock::Ask))
    stays_locked();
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
  Entries entries(connection.get(), names, unlock_limit_);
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
  Entries entries(connection.get(), names, unlock_limit_, &mark);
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
  // The error alone decides, so removing an entry that does not exist ends quietly.
  if (error) fail(error);
}
