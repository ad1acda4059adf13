// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string_view>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// The program's text fields, in its palette.

// A label in the UI font, coloured by a palette key.
QLabel* themed_label(const QString& text, QWidget* parent, int points, bool bold,
                     std::string_view colour);

// Lets `entry` take text of any length. QLineEdit cuts its text at 32,767 characters by
// default: a long address list would lose its end (a cut address may still hold an "@" and
// pass for another one), and a long value loaded from a file would be saved cut.
void take_any_length(QLineEdit* entry);

// A flat single-line entry, 9 points, with a focus ring in the accent colour. It takes text of
// any length: nothing typed or pasted is cut.
QLineEdit* themed_entry(QWidget* parent, const QString& accessible_name);

// A flat multi-line text area in Consolas 10, inset 8, wrapped at word boundaries, `lines`
// high at its natural size; insertion cursor in the accent colour, selected text white on it.
QPlainTextEdit* themed_text_area(QWidget* parent, int lines, const QString& accessible_name);
