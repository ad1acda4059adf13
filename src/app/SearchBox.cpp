// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchBox.h"

#include "Fields.h"
#include "Theme.h"
#include "UiFonts.h"

#include <QFontMetrics>

// A line edit whose placeholder is real text, so the filter and the focus handler compare the text
// with it to tell whether anything was entered. Typing exactly the placeholder therefore counts as
// empty too.
SearchBox::SearchBox(const QString& placeholder, int width_chars, QWidget* parent)
    : QLineEdit(placeholder, parent), placeholder_(placeholder) {
  take_any_length(this);
  setFont(ui_font(9));
  setFrame(false);
  setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: none;"
                     " padding: 2px 3px; selection-background-color: %3; }")
          .arg(theme_str(THEME.bg_medium), theme_str(THEME.text_light), theme_str(THEME.accent)));
  // Measured with the font set above: a 7-pixel zero and 20 characters give 148 pixels.
  setFixedWidth(QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')) * width_chars + 8);
  setAccessibleName(placeholder);
  // Connected after the placeholder went in, so building the box filters nothing.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (filter_) filter_(filter_text());
  });
}

QString SearchBox::filter_text() const { return text() == placeholder_ ? QString() : text(); }

void SearchBox::focusInEvent(QFocusEvent* event) {
  // Clearing emits textChanged, so a set filter runs with the empty text.
  if (text() == placeholder_) clear();
  QLineEdit::focusInEvent(event);
}
