// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// Certificates that must fail verification, made with openssl in a temporary directory: one
// for another host, signed by the test environment's trusted CA, and a self-signed one for
// localhost.
class TestCertificates {
 public:
  // Call once; false when openssl failed.
  bool make(const QString& other_host) {
    const QString tls = qEnvironmentVariable("TESTENV_DIR") + "/tls/";
    auto openssl = [](const QStringList& args) { return QProcess::execute("openssl", args) == 0; };
    QFile ext(dir_.filePath("ext"));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write("subjectAltName=DNS:" + other_host.toLatin1() + "\n");
    ext.close();
    return openssl({"req", "-new", "-nodes", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-keyout", other_key(), "-out",
                    dir_.filePath("other.csr"), "-subj", "/CN=" + other_host}) &&
           openssl({"x509", "-req", "-in", dir_.filePath("other.csr"), "-CA", tls + "ca.pem",
                    "-CAkey", tls + "ca.key", "-set_serial", "7", "-days", "1", "-extfile",
                    dir_.filePath("ext"), "-out", other_pem()}) &&
           openssl({"req", "-x509", "-new", "-nodes", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-keyout", self_key(), "-out", self_pem(),
                    "-days", "1", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost"});
  }
  QString other_pem() const { return dir_.filePath("other.pem"); }
  QString other_key() const { return dir_.filePath("other.key"); }
  QString self_pem() const { return dir_.filePath("self.pem"); }
  QString self_key() const { return dir_.filePath("self.key"); }

 private:
  QTemporaryDir dir_;
};
