// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

struct ThemedButtonOptions {
  QString text;
  QString bg_color;  // "#rrggbb"; empty means the accent colour
  QString fg_color = QStringLiteral("#ffffff");
  std::function<void()> command;
  int width = 120;
  int height = 30;
  std::optional<QFont> font;  // none means the UI font at 9 points
};

// A flat push button with corners rounded to 6 px, drawn by the program itself. It shades
// lighter under the pointer and darker while pressed, and runs its command when a left-button
// press that began on it is released. It takes no keyboard focus. Disabled, it dims its label,
// keeps its base colour under the pointer, takes no press and runs nothing.
class ThemedButton : public QWidget {
  Q_OBJECT

 public:
  enum class State { Normal, Disabled };

  using Options = ThemedButtonOptions;

  explicit ThemedButton(QWidget* parent, Options options = {});

  const QString& text() const { return text_; }
  const QString& bg_color() const { return bg_color_; }
  const QString& fg_color() const { return fg_color_; }
  // The colour the button is painted in right now.
  const QString& fill_color() const { return fill_; }

  State state() const { return state_; }
  void set_state(State state);

  void _draw(const std::optional<QString>& colour = std::nullopt);
  void _on_enter();
  void _on_leave();
  void _on_press();
  void _on_release();

  // Runs the command as a release would; used by assistive technology's "press" action.
  void activate();

  static QString _lighten(const QString& hex_color, double factor);
  static QString _darken(const QString& hex_color, double factor);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString text_;
  QString bg_color_;
  QString fg_color_;
  QString fill_;
  std::function<void()> command_;
  State state_ = State::Normal;
  bool pressed_ = false;
};
