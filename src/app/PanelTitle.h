// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// The bold accent title at the left of a panel's title row ("📋 Accounts", "📨 Emails").
QLabel* panel_title(const QString& text, QWidget* parent);
