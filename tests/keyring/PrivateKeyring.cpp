// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateKeyring.h"

#include "KeyringCalls.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gio/gio.h>

#include <csignal>
#include <stdexcept>

#include <sys/prctl.h>

namespace {

// Brings up a bus, a keyring daemon and a prompter as child processes, in that order because each
// needs the one before. The constructor writes the bus configuration, reads the address the bus
// prints, puts it into this process's environment and the children's, and waits for the keyring
// and prompter names to appear on the bus. The lock and unlock methods then act on the login
// collection with the password that was written to the daemon's stdin.
const char* const MASTER_PASSWORD = "corvantis-private-keyring";
// What --unlock creates, and the default alias names.
const char* const LOGIN_COLLECTION = "/org/freedesktop/secrets/collection/login";
// Holds for one wait at a time, so a slow start as a whole may take longer than 60 seconds.
const int START_LIMIT_MS = 60000;  // generous: the machine may be busy

[[noreturn]] void failed(const QString& what) { throw std::runtime_error(what.toStdString()); }

// Shared by wait_for_name and its callback. Both the name and the timeout quit the loop;
// `appeared` tells them apart afterwards.
struct NameWait {
  GMainLoop* loop;
  bool appeared = false;
};

// Waits until `name` has an owner on the bus at `address`.
void wait_for_name(const QByteArray& address, const char* name) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.constData(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) {
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    failed(QStringLiteral("cannot reach the private bus: ") + text);
  }
  // GDBus delivers the watch's callbacks to the context that is the thread's default when the
  // watch is made. So the push comes first, and the loop runs on this same context.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  NameWait wait{g_main_loop_new(context, FALSE)};
  // The callback also comes when the name already has an owner, so a daemon that was quicker than
  // this watch is not missed.
  const guint watch = g_bus_watch_name_on_connection(
      connection, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* w = static_cast<NameWait*>(data);
        w->appeared = true;
        g_main_loop_quit(w->loop);
      },
      nullptr, &wait, nullptr);
  // Attached to the private context by hand: g_timeout_add would use the global default context,
  // which nobody runs here.
  GSource* limit = g_timeout_source_new(START_LIMIT_MS);
  g_source_set_callback(
      limit,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      wait.loop, nullptr);
  g_source_attach(limit, context);
  g_main_loop_run(wait.loop);
  g_source_destroy(limit);
  g_source_unref(limit);
  // `wait` lives on this stack frame, so the watch has to end before the function returns.
  g_bus_unwatch_name(watch);
  g_main_loop_unref(wait.loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(connection);
  // Thrown last, when everything above has been released.
  if (!wait.appeared) failed(QStringLiteral("%1 did not appear on the private bus").arg(name));
}

}  // namespace

// Gives the first missing program and stops there. The names must match those the constructor
// starts.
QString PrivateKeyring::unavailable() {
  for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"})
    if (QStandardPaths::findExecutable(program).isEmpty())
      return QStringLiteral("%1 is not installed").arg(program);
  if (!QFile::exists("/usr/bin/python3")) return QStringLiteral("/usr/bin/python3 is missing");
  return {};
}

// Returns once the program runs, which does not mean it is ready: the constructor waits for the
// address line or the bus name itself. The death signal follows the thread that forks, so that
// thread must outlive the children.
void PrivateKeyring::start(QProcess& process, const QString& program,
                           const QStringList& arguments) {
  // Gone with the test, also when it ends without cleaning up (a crash, a call that hangs).
  process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process.start(program, arguments);
  if (!process.waitForStarted(START_LIMIT_MS))
    failed(QStringLiteral("cannot start %1: %2").arg(program, process.errorString()));
}

// The bus socket lies in this directory, and Linux limits a socket path to 108 bytes, so the
// template must stay short. If a step throws, ~PrivateKeyring does not run, but the QProcess
// members kill their processes as they are destroyed.
PrivateKeyring::PrivateKeyring() : dir_(QStringLiteral("/tmp/corvantis-keyring-XXXXXX")) {
  if (!dir_.isValid()) failed(QStringLiteral("no temporary directory"));
  const QString config = dir_.filePath("session.conf");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) failed(QStringLiteral("cannot write ") + config);
  // No service directories: nothing is started behind the test's back.
  file.write(
      QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                     "<auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n")
          .arg(dir_.filePath("bus"))
          .toUtf8());
  // Flushes the configuration to disk before the daemon reads it.
  file.close();
  start(bus_, "dbus-daemon",
        {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
  // Loops until a whole line is there, as output may come in pieces. The wait also fails when the
  // daemon exits, so an early end throws here.
  while (!bus_.canReadLine())
    if (!bus_.waitForReadyRead(START_LIMIT_MS)) failed(QStringLiteral("the bus gave no address"));
  const QByteArray address = bus_.readLine().trimmed();
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The keyring's files go under the temporary directory, away from the user's own keyrings.
  const QString home = dir_.filePath("home");
  if (!QDir().mkpath(home + "/.local/share") || !QDir().mkpath(home + "/.config"))
    failed(QStringLiteral("cannot make ") + home);
  environment.insert("HOME", home);
  environment.insert("XDG_DATA_HOME", home + "/.local/share");
  environment.insert("XDG_CONFIG_HOME", home + "/.config");
  environment.insert("XDG_RUNTIME_DIR", dir_.path());
  environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
  keyring_.setProcessEnvironment(environment);
  keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Created and unlocked from stdin: the login collection, which the default alias names.
  start(keyring_, "gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
  keyring_.write(MASTER_PASSWORD);
  keyring_.waitForBytesWritten(START_LIMIT_MS);  // no event loop runs here to write it
  // The password was sent without a newline; the end of input marks where it stops.
  keyring_.closeWriteChannel();
  wait_for_name(address, "org.freedesktop.secrets");

  prompter_.setProcessEnvironment(environment);
  prompter_.setProcessChannelMode(QProcess::ForwardedChannels);
  start(prompter_, "/usr/bin/python3", {CORVANTIS_KEYRING_TEST_DIR "/silent_prompter.py"});
  // Once this returns, a question from the keyring finds the prompter in place.
  wait_for_name(address, "org.gnome.keyring.SystemPrompter");
}

// Stops them in the reverse of their starting order. dir_ is declared before the processes, so its
// files are removed after they are gone.
PrivateKeyring::~PrivateKeyring() {
  for (QProcess* process : {&prompter_, &keyring_, &bus_}) {
    process->kill();
    process->waitForFinished(START_LIMIT_MS);
  }
}

void PrivateKeyring::lock_default() { keyring_calls::lock(LOGIN_COLLECTION); }

void PrivateKeyring::unlock_default() { keyring_calls::unlock(LOGIN_COLLECTION, MASTER_PASSWORD); }
