// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Dialogs that record what they were asked to show and answer from a script (default: yes).
class RecordingDialogs : public Dialogs {
 public:
  struct Shown {
    // File dialogs are recorded as well, as "save_file" and "open_file", with an empty text.
    QString kind;  // "info", "warning", "error", "yes_no", "yes_no_cancel"
    QString title;
    QString text;
    // For a yes/no question: whether Enter answers No.
    bool default_no = false;
    // Stays null for yes/no/cancel and file dialogs, whatever owner the caller passed.
    QWidget* owner = nullptr;
  };

  std::vector<Shown> shown;
  std::deque<std::optional<bool>> answers;
  // What the file dialogs answer, in turn (none: the user cancels); also none when empty.
  std::deque<std::optional<QString>> paths;
  std::vector<FileQuestion> file_questions;
  // Runs while each box or question is up, before it is answered: what happens meanwhile.
  std::function<void(const Shown&)> while_up;

  void show_info(QWidget* owner, const QString& title, const QString& text) override {
    up({"info", title, text, false, owner});
  }
  void show_warning(QWidget* owner, const QString& title, const QString& text) override {
    up({"warning", title, text, false, owner});
  }
  void show_error(QWidget* owner, const QString& title, const QString& text) override {
    up({"error", title, text, false, owner});
  }
  bool ask_yes_no(QWidget* owner, const QString& title, const QString& text, bool,
                  Default default_button) override {
    up({"yes_no", title, text, default_button == Default::No, owner});
    return next_answer().value_or(false);
  }
  // Taken back while up (by what `while_up` does), it gives none and takes no answer.
  std::optional<bool> ask_yes_no_revocable(QWidget* owner, const QString& title,
                                           const QString& text, bool, Default default_button,
                                           std::function<void()>& take_back) override {
    bool taken_back = false;
    take_back = [&taken_back] { taken_back = true; };
    up({"yes_no", title, text, default_button == Default::No, owner});
    take_back = {};
    if (taken_back) return std::nullopt;
    return next_answer().value_or(false);
  }
  std::optional<bool> ask_yes_no_cancel(QWidget*, const QString& title,
                                        const QString& text) override {
    up({"yes_no_cancel", title, text});
    return next_answer();
  }

  std::optional<QString> ask_save_path(QWidget*, const FileQuestion& question) override {
    shown.push_back({"save_file", question.title, {}});
    return next_path(question);
  }
  std::optional<QString> ask_open_path(QWidget*, const FileQuestion& question) override {
    shown.push_back({"open_file", question.title, {}});
    return next_path(question);
  }

  // Returns copies in call order, so dialogs shown later do not appear in an earlier result.
  std::vector<Shown> of_kind(const QString& kind) const {
    std::vector<Shown> out;
    for (const auto& s : shown)
      if (s.kind == kind) out.push_back(s);
    return out;
  }

 private:
  void up(const Shown& box) {
    shown.push_back(box);
    if (while_up) while_up(box);
  }
  std::optional<QString> next_path(const FileQuestion& question) {
    file_questions.push_back(question);
    if (paths.empty()) return std::nullopt;
    auto p = paths.front();
    paths.pop_front();
    return p;
  }
  std::optional<bool> next_answer() {
    if (answers.empty()) return true;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};
