// SPDX-License-Identifier: GPL-3.0-or-later
#include "BarToggleStyle.h"

#include "Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

// Paints the indicators of radio buttons and check boxes in the theme's colours and leaves every
// other primitive to the Fusion style it wraps, which the proxy owns. State and rectangle come
// from the style option on each call, so the object keeps nothing between paints.
BarToggleStyle::BarToggleStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void BarToggleStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
  if (element != PE_IndicatorRadioButton && element != PE_IndicatorCheckBox) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const bool on = option->state & State_On;
  const bool hot = option->state & (State_MouseOver | State_Sunken);
  // The pen is 1.2 wide and reaches 0.6 beyond the outline, so the 1.5 inset keeps the whole
  // stroke inside the option's rectangle. A 16-pixel indicator gives a 13-pixel box.
  const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(qcolor(hot ? THEME.accent : THEME.grid_border), 1.2));
  painter->setBrush(qcolor(THEME.bg_medium));
  if (element == PE_IndicatorRadioButton) {
    painter->drawEllipse(box);
    if (on) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(qcolor(THEME.text_light));
      // Taking 28% off each side leaves a dot 44% as wide as the ring: for a 13-pixel box, inset
      // 3.64 and dot 5.72.
      const qreal inset = box.width() * 0.28;
      painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    }
  } else {
    painter->drawRoundedRect(box, 2, 2);
    if (on) {
      QPainterPath tick;
      tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
      tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
      tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.28);
      painter->setPen(
          QPen(qcolor(THEME.text_light), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(tick);
    }
  }
  painter->restore();
}
