// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <utility>
#include <vector>

// The seeds of a fuzz target (fuzz/corpus/TARGET) and every input that once failed it
// (fuzz/regressions/TARGET), each with its file name. Needs CORVANTIS_FUZZ_DIR.
inline std::vector<std::pair<QString, QByteArray>> fuzz_inputs(const QString& target) {
  std::vector<std::pair<QString, QByteArray>> inputs;
  for (const char* folder : {"corpus/", "regressions/"}) {
    const QDir dir(QStringLiteral(CORVANTIS_FUZZ_DIR "/") + QLatin1String(folder) + target);
    for (const QString& name : dir.entryList(QDir::Files)) {
      QFile f(dir.filePath(name));
      inputs.emplace_back(QLatin1String(folder) + target + QLatin1Char('/') + name,
                          f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
  }
  return inputs;
}
