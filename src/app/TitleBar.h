// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// The dark strip at the top of the main window: brand at the left, version at the right.
class TitleBar : public QWidget {
  Q_OBJECT

 public:
  explicit TitleBar(QWidget* parent = nullptr);
};
