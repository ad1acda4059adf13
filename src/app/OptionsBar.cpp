// SPDX-License-Identifier: GPL-3.0-or-later
#include "OptionsBar.h"

#include "BarToggleStyle.h"
#include "Layouts.h"
#include "SteppingSpinBox.h"
#include "Theme.h"
#include "UiFonts.h"
#include "VerticalSeparator.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <cmath>

namespace {

// Radio buttons and check boxes share one look: light text on the bar, accent when pointed at
// or pressed, indicators on the bar's own colour.
QString toggle_sheet() {
  // The three-string arg() fills %1 to %3 in one pass: text colour, bar background, then the
  // accent for hover and press.
  return QStringLiteral(
             "QRadioButton, QCheckBox { color: %1; background: %2; spacing: 4px; }"
             "QRadioButton:hover, QCheckBox:hover, QRadioButton:pressed, QCheckBox:pressed"
             " { color: %3; }")
      .arg(theme_str(THEME.text_light), theme_str(THEME.bg_medium), theme_str(THEME.accent));
}

// Works for QRadioButton and QCheckBox alike, as both take text and parent and share the setters
// used here. TabFocus lets the Tab key reach the toggle, while a mouse click leaves the focus
// where it was.
template <typename Toggle>
Toggle* make_toggle(const QString& text, QStyle* style, QWidget* parent) {
  auto* t = new Toggle(text, parent);
  t->setStyle(style);
  t->setFont(ui_font(9));
  t->setStyleSheet(toggle_sheet());
  t->setFocusPolicy(Qt::TabFocus);
  return t;
}

// The width of a zero is the unit for the fixed widths below, so they grow with the font.
int char_width(const QFont& font) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')); }

// Fusion draws the count's field in Base and its arrow buttons in Button, arrows in ButtonText.
// Disabled, in "Check since:" mode, the box sinks into the bar with dimmed text and arrows.
QPalette count_palette(QPalette pal) {
  // Active and Inactive get the same colours, so the box does not change its look when the window
  // loses the focus.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Base, qcolor(THEME.bg_card));
    pal.setColor(group, QPalette::Text, qcolor(THEME.text_dark));
    pal.setColor(group, QPalette::Button, qcolor(THEME.bg_light));
    pal.setColor(group, QPalette::ButtonText, qcolor(THEME.text_light));
    pal.setColor(group, QPalette::WindowText, qcolor(THEME.text_light));
  }
  pal.setColor(QPalette::Disabled, QPalette::Base, qcolor(THEME.bg_light));
  pal.setColor(QPalette::Disabled, QPalette::Text, qcolor(THEME.text_muted));
  pal.setColor(QPalette::Disabled, QPalette::Button, qcolor(THEME.bg_medium));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, qcolor(THEME.text_muted));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, qcolor(THEME.text_muted));
  return pal;
}

}  // namespace

// Builds the row from left to right, so the order of the calls is the order on screen. The
// starting mode is set without calling on_mode_change, so a caller that depends on that callback
// has to set up its first state itself.
OptionsBar::OptionsBar(std::function<void()> on_mode_change,
                       std::function<void()> pick_since_datetime, QWidget* parent)
    : QWidget(parent) {
  set_background(this, THEME.bg_medium);
  // One style object serves all five toggles. QWidget::setStyle() takes no ownership, so the bar
  // becomes its parent and frees it.
  auto* toggle_style = new BarToggleStyle;
  toggle_style->setParent(this);
  auto* row = hbox(this, {12, 5, 12, 5});

  auto* mode = new QLabel(QStringLiteral("Mode:"), this);
  mode->setFont(ui_font(9, true));
  mode->setStyleSheet(QStringLiteral("color: %1;").arg(theme_str(THEME.text_light)));
  add_with_margin(row, mode, {0, 0, 5, 0});

  last_n_ = make_toggle<QRadioButton>(QStringLiteral("Check last"), toggle_style, this);
  last_n_->setChecked(true);
  row->addWidget(last_n_);

  // The arrows step through 1 to 100; the field takes whatever the user types, which the check
  // run reads when it starts.
  num_spin_ = new SteppingSpinBox(1, 100, 10, 0, 4, this);
  num_spin_->setFont(ui_font(9));
  num_spin_->setAccessibleName(QStringLiteral("Number of emails"));
  num_spin_->setPalette(count_palette(num_spin_->palette()));
  // Room for four digits plus 28 px: with a zero 7 px wide, 7 * 4 + 28 = 56 px. The font has to be
  // set before this, as the width is measured from it.
  num_spin_->setFixedWidth(char_width(num_spin_->font()) * 4 + 28);
  add_with_margin(row, num_spin_, {2, 0, 12, 0});

  since_ = make_toggle<QRadioButton>(QStringLiteral("Check since:"), toggle_style, this);
  row->addWidget(since_);

  // The group gives both radio buttons one signal. buttonClicked comes from clicks, not from
  // setChecked(), and also when the chosen button is clicked again, so the callback may run
  // without a change of mode.
  auto* group = new QButtonGroup(this);
  group->addButton(last_n_);
  group->addButton(since_);
  connect(group, &QButtonGroup::buttonClicked, this, [on_mode_change] {
    // Calling an empty std::function would throw, so a bar made without a callback skips it.
    if (on_mode_change) on_mode_change();
  });

  since_label_ = new QLabel(QStringLiteral("Not set"), this);
  since_label_->setFont(ui_font(9));
  since_label_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2;"
                                             " padding: 0 8px; }")
                                  .arg(theme_str(THEME.bg_card), theme_str(THEME.text_dark)));
  // Eighteen digits plus the 8 px padding on both sides: with a zero 7 px wide, 7 * 18 + 16 = 142
  // px. The width is fixed so that a new text does not shift the controls to its right.
  since_label_->setFixedWidth(char_width(since_label_->font()) * 18 + 16);
  since_label_->setAlignment(Qt::AlignCenter);
  add_with_margin(row, since_label_, {2, 0, 2, 0});

  pick_date_btn_ = new ThemedButton(this, {.text = QStringLiteral("📅 Pick"),
                                           .bg_color = QString(theme_str(THEME.btn_blue)),
                                           .command = std::move(pick_since_datetime),
                                           .width = 80,
                                           .height = 24,
                                           .font = ui_font(8)});
  add_with_margin(row, pick_date_btn_, {4, 0, 4, 0}, Qt::AlignVCenter);

  add_with_margin(row, new VerticalSeparator(this), {10, 0, 10, 0});

  unread_only_ = make_toggle<QCheckBox>(QStringLiteral("Only Unread Emails"), toggle_style, this);
  add_with_margin(row, unread_only_, {5, 0, 5, 0});
  check_spam_ = make_toggle<QCheckBox>(QStringLiteral("Include Spam/Junk"), toggle_style, this);
  add_with_margin(row, check_spam_, {5, 0, 5, 0});
  watch_ = make_toggle<QCheckBox>(QStringLiteral("Watch for New Mail"), toggle_style, this);
  add_with_margin(row, watch_, {5, 0, 5, 0});
  // Takes the spare width, which keeps the controls packed at the left.
  row->addStretch(1);
}

QString OptionsBar::fetch_mode() const {
  return since_->isChecked() ? QStringLiteral("since_date") : QStringLiteral("last_n");
}

std::optional<int> OptionsBar::num_emails() const {
  // What the field shows, as the user typed it; a fraction counts as its whole part.
  const std::optional<double> value = num_spin_->number();
  // The limit keeps the cast below within a 32-bit int, since converting a double that does not
  // fit is undefined. The cast cuts towards zero, so 12.9 gives 12. The 1 to 100 range of the
  // arrows is not applied here: 250 comes back as 250.
  if (!value || std::abs(*value) > 1e9) return std::nullopt;
  return int(*value);
}

bool OptionsBar::unread_only() const { return unread_only_->isChecked(); }

bool OptionsBar::check_spam() const { return check_spam_->isChecked(); }

// Gives the text as shown, which is "Not set" until set_since_label() replaces it.
QString OptionsBar::since_label() const { return since_label_->text(); }

void OptionsBar::set_since_label(const QString& text) { since_label_->setText(text); }
