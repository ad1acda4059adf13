// SPDX-License-Identifier: GPL-3.0-or-later
// Starts Corvantis against the local demo mail servers that scripts/demo runs:
//   corvantis-demo --ca CA.pem [--accounts SEED.json] [--check] [--screenshot OUT.png]
// The program itself trusts only the system's certificate authorities and takes no options;
// this launcher adds the demo's authority to the IMAP and SMTP settings, puts the demo accounts
// into the working directory and the secret store, and can press "📬 Check Emails" once the window
// is up.
#include "AccountsStorage.h"
#include "ApplicationLook.h"
#include "CorvantisApp.h"
#include "DesktopNotifier.h"
#include "ProgramEnd.h"
#include "ProgramWindow.h"
#include "SecretServiceStore.h"
#include "WindowGeometry.h"
#include "WorkingDirectoryLock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

int fail(const QString& text) {
  QTextStream(stderr) << "corvantis-demo: " << text << '\n';
  return 2;
}

// The seed file: a JSON array of accounts with their passwords, saved the way the program's
// own Save does it (file without passwords, passwords into the secret store).
QString seed_accounts(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + path;
  const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  if (!json.is_array()) return path + QStringLiteral(" is not a JSON array");
  std::vector<Account> accounts;
  for (const auto& item : json) {
    Account a = DEFAULTS;
    if (!item.is_object()) return path + QStringLiteral(" holds something other than accounts");
    for (const ColumnDef& column : COLUMNS) {
      const auto value = item.find(std::string(column.key));
      if (column.key != "select" && value != item.end() && value->is_string())
        a.set_text(column.key, QString::fromStdString(value->get<std::string>()));
    }
    accounts.push_back(a);
  }
  SecretServiceStore store;
  const auto result = AccountsStorage(store).save(accounts);
  if (!result.passwords_not_stored.isEmpty())
    return QStringLiteral("the secret store refused the passwords: ") + result.store_error;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  apply_application_look(app);

  QCommandLineParser args;
  args.setApplicationDescription(QStringLiteral("Corvantis against the local demo servers."));
  args.addHelpOption();
  const QCommandLineOption ca_opt(
      QStringLiteral("ca"), QStringLiteral("extra CA certificate (PEM)"), QStringLiteral("FILE"));
  const QCommandLineOption accounts_opt(
      QStringLiteral("accounts"), QStringLiteral("accounts with passwords to save first (JSON)"),
      QStringLiteral("FILE"));
  const QCommandLineOption check_opt(QStringLiteral("check"),
                                     QStringLiteral("tick every account and check at once"));
  const QCommandLineOption shot_opt(QStringLiteral("screenshot"),
                                    QStringLiteral("after the check, save the window and quit"),
                                    QStringLiteral("OUT.png"));
  args.addOptions({ca_opt, accounts_opt, check_opt, shot_opt});
  args.process(app);

  AppServices services;
  if (args.isSet(ca_opt)) {
    services.imap.extra_ca_certificates = QSslCertificate::fromPath(args.value(ca_opt));
    if (services.imap.extra_ca_certificates.isEmpty())
      return fail(QStringLiteral("no certificate in ") + args.value(ca_opt));
    services.smtp.extra_ca_certificates = services.imap.extra_ca_certificates;
  }
  WorkingDirectoryLock lock;
  if (const std::optional<QString> busy = lock.take(QDir::currentPath())) return fail(*busy);
  if (args.isSet(accounts_opt)) {
    // The seed replaces the accounts file and writes passwords into the session's secret
    // store: only into a directory and a keyring of the demo's own.
    if (QFile::exists(CONFIG_FILE))
      return fail(QStringLiteral("%1 already holds %2; the demo does not overwrite accounts")
                      .arg(QDir::currentPath(), CONFIG_FILE));
    const QString env_dir = qEnvironmentVariable("TESTENV_DIR");
    if (env_dir.isEmpty() || !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")
                                  .startsWith(QStringLiteral("unix:path=") + env_dir + '/'))
      return fail(
          QStringLiteral("the session's secret store is not the test environment's; "
                         "the demo saves its passwords only there (run scripts/demo)"));
    if (const QString error = seed_accounts(args.value(accounts_opt)); !error.isEmpty())
      return fail(error);
  }
  if (DesktopNotifier::service_available()) services.notifier = std::make_shared<DesktopNotifier>();

  int rc = 0;
  {
    // Closing asks first while a reply is being sent or messages deleted, as the program does,
    // also while one of its dialogs is up.
    ProgramWindow window(std::move(services), [&lock] {
      lock.release();
      end_program(0);
    });
    QWidget& root = window.root();
    CorvantisApp& corvantis = window.app();
    // Without a display the window gets the size a 1920 x 1080 screen gives it.
    if (args.isSet(shot_opt)) root.resize(WindowGeometry::for_screen({1920, 1080}).size());
    root.show();
    if (args.isSet(check_opt) || args.isSet(shot_opt)) {
      QTimer::singleShot(500, &corvantis, [&corvantis] {
        corvantis.select_all();
        corvantis.check_selected_emails();
      });
    }
    QTimer poll;
    if (args.isSet(shot_opt)) {
      // Once the run is over (the summary is on the status line), picture the window.
      const QString out = args.value(shot_opt);
      QObject::connect(&poll, &QTimer::timeout, &corvantis, [&] {
        if (corvantis.check_running() ||
            !corvantis.status_var.value().startsWith(QStringLiteral("✅")))
          return;
        poll.stop();
        QTimer::singleShot(300, &corvantis, [&root, out, &rc] {
          if (!root.grab().save(out)) rc = fail(QStringLiteral("cannot write ") + out);
          QApplication::exit(rc);
        });
      });
      poll.start(100);
    }
    rc = app.exec();
  }
  lock.release();
  end_program(rc);
}
