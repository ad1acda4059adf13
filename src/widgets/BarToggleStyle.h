// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// Draws radio-button and check-box indicators that stay visible on the dark bars: a light
// outline on the bar's colour, with a white dot or tick when on.
class BarToggleStyle : public QProxyStyle {
  Q_OBJECT

 public:
  BarToggleStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
