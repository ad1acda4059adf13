// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThemedButton.h"

#include "Theme.h"
#include "ThemedButtonAccessible.h"
#include "UiFonts.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int RADIUS = 6;

// A disabled button draws its label at this opacity over the fill, pictographs included.
constexpr double DISABLED_LABEL_OPACITY = 0.5;

// Reads "#rrggbb" (either case) into its three channels.
std::array<int, 3> channels(const QString& hex_color) {
  std::array<int, 3> rgb{};
  for (int i = 0; i < 3; ++i) rgb[i] = hex_color.mid(1 + 2 * i, 2).toInt(nullptr, 16);
  return rgb;
}

QString hex(const std::array<int, 3>& rgb) {
  QString out = QStringLiteral("#");
  for (int c : rgb) out += QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0'));
  return out;
}

}  // namespace

ThemedButton::ThemedButton(QWidget* parent, Options options)
    : QWidget(parent),
      text_(std::move(options.text)),
      bg_color_(options.bg_color.isEmpty() ? QString(theme_str(THEME.accent))
                                           : std::move(options.bg_color)),
      fg_color_(std::move(options.fg_color)),
      command_(std::move(options.command)) {
  ThemedButtonAccessible::install();
  setFixedSize(options.width, options.height);
  setFont(options.font.value_or(ui_font(9)));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(text_);
  _draw();
}

void ThemedButton::set_state(State state) {
  if (state_ == state) return;
  state_ = state;
  // Either way the button shows its base colour: no hover or pressed shade is left over, and
  // the label is redrawn dimmed or plain.
  _draw();
  QAccessible::State changed;
  changed.disabled = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void ThemedButton::_draw(const std::optional<QString>& colour) {
  fill_ = colour.value_or(bg_color_);
  update();
}

void ThemedButton::_on_enter() {
  if (state_ == State::Normal) _draw(_lighten(bg_color_, 0.15));
}

void ThemedButton::_on_leave() { _draw(); }

void ThemedButton::_on_press() {
  if (state_ == State::Normal) _draw(_darken(bg_color_, 0.1));
}

void ThemedButton::_on_release() {
  _draw();
  activate();
}

void ThemedButton::activate() {
  if (command_ && state_ == State::Normal) command_();
}

QString ThemedButton::_lighten(const QString& hex_color, double factor) {
  auto rgb = channels(hex_color);
  for (int& c : rgb) c = std::min(255, int(c + (255 - c) * factor));
  return hex(rgb);
}

QString ThemedButton::_darken(const QString& hex_color, double factor) {
  auto rgb = channels(hex_color);
  for (int& c : rgb) c = std::max(0, int(c * (1 - factor)));
  return hex(rgb);
}

void ThemedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width();
  const int h = height();
  if (!parentWidget()) p.fillRect(rect(), qcolor(THEME.toolbar_bg));

  // One outline filled once: under fractional scaling its edges fall between device pixels,
  // and separate pieces would each be antialiased there, letting the background through where
  // they meet. It runs counter-clockwise from the right edge, each corner a quarter circle in a
  // square of twice the radius; run this way (unlike addRoundedRect) the corners' antialiased
  // pixels come out the same as those of four filled quarter-circle slices.
  const int d = 2 * RADIUS;
  QPainterPath shape(QPointF(w, RADIUS));
  shape.arcTo(QRectF(w - d, 0, d, d), 0, 90);
  shape.lineTo(RADIUS, 0);
  shape.arcTo(QRectF(0, 0, d, d), 90, 90);
  shape.lineTo(0, h - RADIUS);
  shape.arcTo(QRectF(0, h - d, d, d), 180, 90);
  shape.lineTo(w - RADIUS, h);
  shape.arcTo(QRectF(w - d, h - d, d, d), 270, 90);
  shape.closeSubpath();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(shape, QColor::fromString(fill_));

  // Centred on (w/2, h/2), each halved with the fraction dropped.
  const QPointF centre(w / 2, h / 2);
  if (state_ == State::Disabled) p.setOpacity(DISABLED_LABEL_OPACITY);
  p.setPen(QColor::fromString(fg_color_));
  p.setFont(font());
  p.drawText(QRectF(centre.x() - w, centre.y() - h, 2 * w, 2 * h), Qt::AlignCenter, text_);
}

void ThemedButton::enterEvent(QEnterEvent*) { _on_enter(); }

void ThemedButton::leaveEvent(QEvent*) { _on_leave(); }

void ThemedButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || state_ == State::Disabled) return;
  pressed_ = true;
  _on_press();
}

void ThemedButton::mouseReleaseEvent(QMouseEvent* event) {
  // Qt delivers the release to the widget that saw the press, wherever the pointer is now.
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  _on_release();
}
