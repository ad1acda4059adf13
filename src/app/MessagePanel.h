// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ThemedButton.h"

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class SearchBox;

// The lower panel: the status line and progress bar, a title row with the batch delete button
// and the message search box, and the area that holds the message list. It takes all the
// height the strips above leave.
class MessagePanel : public QWidget {
  Q_OBJECT

 public:
  MessagePanel(std::function<void()> delete_selected_emails, QWidget* parent = nullptr);

  QLabel* status_label() const { return status_; }
  QProgressBar* progress_bar() const { return progress_; }
  SearchBox* search_box() const { return search_; }
  ThemedButton* delete_button() const { return delete_; }
  // Where the message list goes; it fills the area.
  QWidget* list_area() const { return list_area_; }

 private:
  QWidget* build_status_row();
  QWidget* build_title_row(std::function<void()> delete_selected_emails);

  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  SearchBox* search_ = nullptr;
  ThemedButton* delete_ = nullptr;
  QWidget* list_area_ = nullptr;
};
