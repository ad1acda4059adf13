// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResourcePath.h"

#include <QDir>

namespace {
// Resolves resource names against a base directory chosen anew on each call, without checking that
// the file exists.
const QString BUNDLE_DIR = QStringLiteral(":/corvantis");
}

QString resource_path(const QString& relative_path) {
  const QString base = QDir(BUNDLE_DIR).exists() ? BUNDLE_DIR : QDir::currentPath();
  return QDir(base).filePath(relative_path);
}
