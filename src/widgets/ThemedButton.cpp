#include "ThemedButton.h"

#include "Theme.h"
#include "ThemedButtonAccessible.h"
#include "UiFonts.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int RADIUS = 6;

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
  QAccessible::State changed;
  changed.disabled = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void ThemedButton::_draw(const std::optional<QString>& colour) {
  fill_ = colour.value_or(bg_color_);
  update();
}

void ThemedButton::_on_enter() { _draw(_lighten(bg_color_, 0.15)); }

void ThemedButton::_on_leave() { _draw(); }

void ThemedButton::_on_press() { _draw(_darken(bg_color_, 0.1)); }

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
  const int d = 2 * RADIUS;
  if (!parentWidget()) p.fillRect(rect(), qcolor(THEME.toolbar_bg));

  const QColor c = QColor::fromString(fill_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // Four quarter circles in the corners and two overlapping rectangles make the rounded shape.
  p.drawPie(QRectF(0, 0, d, d), 90 * 16, 90 * 16);
  p.drawPie(QRectF(w - d, 0, d, d), 0, 90 * 16);
  p.drawPie(QRectF(0, h - d, d, d), 180 * 16, 90 * 16);
  p.drawPie(QRectF(w - d, h - d, d, d), 270 * 16, 90 * 16);
  p.fillRect(QRectF(RADIUS, 0, w - d, h), c);
  p.fillRect(QRectF(0, RADIUS, w, h - d), c);

  // Centred on (w/2, h/2), each halved with the fraction dropped.
  const QPointF centre(w / 2, h / 2);
  p.setPen(QColor::fromString(fg_color_));
  p.setFont(font());
  p.drawText(QRectF(centre.x() - w, centre.y() - h, 2 * w, 2 * h), Qt::AlignCenter, text_);
}

void ThemedButton::enterEvent(QEnterEvent*) { _on_enter(); }

void ThemedButton::leaveEvent(QEvent*) { _on_leave(); }

void ThemedButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  _on_press();
}

void ThemedButton::mouseReleaseEvent(QMouseEvent* event) {
  // Qt delivers the release to the widget that saw the press, wherever the pointer is now.
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  _on_release();
}
