// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QApplication;

// The application-wide style and default font, the same for the program, its tests and the
// screenshot tool.
void apply_application_look(QApplication& app);
