// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fields.h"

#include "Theme.h"
#include "UiFonts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <limits>
#include <optional>

namespace {

// A text area whose natural height is a number of lines, with its insertion cursor in the
// accent colour. Qt draws the cursor by inverting what lies under it, black on the white card
// whatever the palette says, so it draws none here and the area paints its own.
class LinesTextArea : public QPlainTextEdit {
 public:
  static constexpr int CARET_WIDTH = 2;
  static constexpr int INSET = 8;

  LinesTextArea(QWidget* parent, int lines) : QPlainTextEdit(parent), lines_(lines) {
    setCursorWidth(0);
    // Around the text, not around the scroll bar too (as a style sheet's padding would be):
    // the bar stays at the area's right edge.
    setViewportMargins(INSET, INSET, INSET, INSET);
  }

  QSize sizeHint() const override {
    const QSize base = QPlainTextEdit::sizeHint();
    const int height = lines_ * QFontMetrics(font()).lineSpacing() + 2 * INSET + 2 * frameWidth() +
                       int(2 * document()->documentMargin());
    return {base.width(), height};
  }
  QSize minimumSizeHint() const override { return {50, QFontMetrics(font()).lineSpacing() * 2}; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPlainTextEdit::paintEvent(event);
    if (isReadOnly() && !(textInteractionFlags() & Qt::TextSelectableByKeyboard)) return;
    const std::optional<QRect> shown = caret();
    if (!shown) return;
    QRect caret = *shown;
    caret.setWidth(CARET_WIDTH);
    QPainter(viewport()).fillRect(caret, qcolor(THEME.accent));
  }

 private:
  // Where the cursor shows now, as Qt's paint context says: none while it is hidden (no focus,
  // the off phase of its blinking), inside the composed text while an input method composes,
  // and where dragged text would land while a drag passes over the area.
  std::optional<QRect> caret() const {
    const int position = getPaintContext().cursorPosition;
    if (position == -1) return std::nullopt;
    // Below -1 an input method composes; the text cursor's rectangle already stands at the
    // composing cursor, inside the composed text.
    if (position < -1) return cursorRect();
    QTextCursor at(document());
    at.setPosition(position);
    return cursorRect(at);
  }

  int lines_;
};

}  // namespace

QLabel* themed_label(const QString& text, QWidget* parent, int points, bool bold,
                     std::string_view colour) {
  auto* label = new QLabel(text, parent);
  label->setFont(ui_font(points, bold));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme_str(colour)));
  return label;
}

void take_any_length(QLineEdit* entry) { entry->setMaxLength(std::numeric_limits<int>::max()); }

QLineEdit* themed_entry(QWidget* parent, const QString& accessible_name) {
  auto* entry = new QLineEdit(parent);
  take_any_length(entry);
  entry->setFont(ui_font(9));
  entry->setAccessibleName(accessible_name);
  entry->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                      " padding: 2px; }"
                                      "QLineEdit:focus { border: 1px solid %4; }")
                           .arg(theme_str(THEME.bg_card), theme_str(THEME.text_dark),
                                theme_str(THEME.grid_border), theme_str(THEME.accent)));
  return entry;
}

QPlainTextEdit* themed_text_area(QWidget* parent, int lines, const QString& accessible_name) {
  auto* area = new LinesTextArea(parent, lines);
  area->setFont(mono_font(10));
  area->setAccessibleName(accessible_name);
  area->setFrameShape(QFrame::NoFrame);
  area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  area->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none;"
                     " selection-background-color: %3; selection-color: #ffffff; }")
          .arg(theme_str(THEME.bg_card), theme_str(THEME.text_dark), theme_str(THEME.accent)));
  return area;
}
