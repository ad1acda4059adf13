// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ThemedButton.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QRadioButton;
class SteppingSpinBox;

// The check options under the toolbar: the mode ("last_n" or "since_date"), the count of
// newest messages, the since date, and the unread-only and spam options. The values live in
// the widgets; the check run reads them when it starts.
class OptionsBar : public QWidget {
  Q_OBJECT

 public:
  OptionsBar(std::function<void()> on_mode_change, std::function<void()> pick_since_datetime,
             QWidget* parent = nullptr);

  QString fetch_mode() const;             // "last_n" or "since_date"
  std::optional<int> num_emails() const;  // none when the count field holds no number
  bool unread_only() const;
  bool check_spam() const;
  // "Watch for New Mail": off at every start; ticking it starts watching.
  QCheckBox* watch_box() const { return watch_; }
  QString since_label() const;
  void set_since_label(const QString& text);

  SteppingSpinBox* num_spin() const { return num_spin_; }
  QRadioButton* last_n_radio() const { return last_n_; }
  QRadioButton* since_radio() const { return since_; }
  QCheckBox* unread_only_box() const { return unread_only_; }
  QCheckBox* check_spam_box() const { return check_spam_; }
  ThemedButton* pick_date_btn() const { return pick_date_btn_; }

 private:
  QRadioButton* last_n_;
  QRadioButton* since_;
  SteppingSpinBox* num_spin_;
  QLabel* since_label_;
  ThemedButton* pick_date_btn_;
  QCheckBox* unread_only_;
  QCheckBox* check_spam_;
  QCheckBox* watch_;
};
