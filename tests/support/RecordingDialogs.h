#pragma once

#include "Dialogs.h"

#include <QString>
#include <deque>
#include <optional>
#include <vector>

// Dialogs that record what they were asked to show and answer from a script (default: yes).
class RecordingDialogs : public Dialogs {
 public:
  struct Shown {
    QString kind;  // "info", "warning", "error", "yes_no", "yes_no_cancel"
    QString title;
    QString text;
  };

  std::vector<Shown> shown;
  std::deque<std::optional<bool>> answers;

  void show_info(QWidget*, const QString& title, const QString& text) override {
    shown.push_back({"info", title, text});
  }
  void show_warning(QWidget*, const QString& title, const QString& text) override {
    shown.push_back({"warning", title, text});
  }
  void show_error(QWidget*, const QString& title, const QString& text) override {
    shown.push_back({"error", title, text});
  }
  bool ask_yes_no(QWidget*, const QString& title, const QString& text, bool) override {
    shown.push_back({"yes_no", title, text});
    return next_answer().value_or(false);
  }
  std::optional<bool> ask_yes_no_cancel(QWidget*, const QString& title,
                                        const QString& text) override {
    shown.push_back({"yes_no_cancel", title, text});
    return next_answer();
  }

  std::vector<Shown> of_kind(const QString& kind) const {
    std::vector<Shown> out;
    for (const auto& s : shown)
      if (s.kind == kind) out.push_back(s);
    return out;
  }

 private:
  std::optional<bool> next_answer() {
    if (answers.empty()) return true;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};
