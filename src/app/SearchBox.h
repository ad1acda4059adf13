// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <functional>

// A search entry that starts out holding its placeholder as text. The first time it receives
// the focus while still holding the placeholder, it clears it; the placeholder never comes
// back. Every text change calls the filter with the text, or with the empty text while the
// text equals the placeholder.
class SearchBox : public QLineEdit {
  Q_OBJECT

 public:
  SearchBox(const QString& placeholder, int width_chars, QWidget* parent = nullptr);

  void set_filter(std::function<void(const QString&)> filter) { filter_ = std::move(filter); }
  const QString& placeholder() const { return placeholder_; }
  // What the filter gets for the current text.
  QString filter_text() const;

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  QString placeholder_;
  std::function<void(const QString&)> filter_;
};
