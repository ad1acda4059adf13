// SPDX-License-Identifier: GPL-3.0-or-later
#include "Layouts.h"

#include "Theme.h"

#include <QPalette>

// Sets up box layouts with no hidden spacing, wraps a widget in a holder when it needs a margin,
// and fills widgets with a palette colour.
QHBoxLayout* hbox(QWidget* owner, QMargins inset) {
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(inset);
  layout->setSpacing(0);
  return layout;
}

QVBoxLayout* vbox(QWidget* owner, QMargins inset) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(inset);
  layout->setSpacing(0);
  return layout;
}

void add_with_margin(QBoxLayout* layout, QWidget* widget, QMargins margin,
                     Qt::Alignment alignment) {
  if (margin.top() == 0 && margin.bottom() == 0 && margin.left() == 0 && margin.right() == 0) {
    layout->addWidget(widget, 0, alignment);
    return;
  }
  // A transparent holder carries the margin, so every side can differ.
  auto* holder = new QWidget(layout->parentWidget());
  auto* inner = new QHBoxLayout(holder);
  inner->setContentsMargins(margin);
  inner->setSpacing(0);
  inner->addWidget(widget);
  // The holder copies the widget's size policy, so the outer layout stretches or fixes it as it
  // would the bare widget.
  holder->setSizePolicy(widget->sizePolicy());
  layout->addWidget(holder, 0, alignment);
}

void set_background(QWidget* widget, std::string_view colour) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, qcolor(colour));
  widget->setPalette(pal);
  // A child widget normally leaves its background unpainted, so without this the new Window colour
  // would not show.
  widget->setAutoFillBackground(true);
}
