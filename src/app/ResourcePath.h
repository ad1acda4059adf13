// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The path of a resource file: inside the resources built into the program when it carries
// them, otherwise in the current working directory.
QString resource_path(const QString& relative_path);
