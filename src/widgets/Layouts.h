// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBoxLayout>
#include <QMargins>
#include <QWidget>

// Layout helpers for the fixed pixel spacing of the program's bars and panels.

// A horizontal or vertical box layout on `owner` with the given inset and no spacing.
QHBoxLayout* hbox(QWidget* owner, QMargins inset = {});
QVBoxLayout* vbox(QWidget* owner, QMargins inset = {});

// Adds `widget` to `layout` with empty space around it (the margin outside the widget).
void add_with_margin(QBoxLayout* layout, QWidget* widget, QMargins margin,
                     Qt::Alignment alignment = {});

// Gives `widget` a solid background of a palette colour.
void set_background(QWidget* widget, std::string_view colour);
