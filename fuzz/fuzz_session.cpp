// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for one of the sessions' targets (SESSION_TARGET names it): the program's
// IMAP or SMTP work, whole, against a server that answers with the input.
#include "SessionFuzzTargets.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz_session";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SessionFuzzTargets::run(QStringLiteral(SESSION_TARGET),
                          QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
  return 0;
}
