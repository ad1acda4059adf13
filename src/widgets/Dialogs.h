// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The program's modal message boxes. Commands ask through this interface, so tests can answer
// in place of the user.
class Dialogs {
 public:
  // A file dialog: its title, its file types ("CSV Files (*.csv)"), and for saving the name
  // proposed and the extension added to a name typed without one.
  struct FileQuestion {
    QString title;
    QStringList filters;
    QString proposed_name;
    QString default_suffix;
  };

  // The button that Enter presses in a yes/no question: No for a question whose Yes cannot be
  // undone.
  enum class Default { Yes, No };

  virtual ~Dialogs() = default;

  virtual void show_info(QWidget* owner, const QString& title, const QString& text) = 0;
  virtual void show_warning(QWidget* owner, const QString& title, const QString& text) = 0;
  virtual void show_error(QWidget* owner, const QString& title, const QString& text) = 0;
  // Yes gives true. `warning` shows the warning icon instead of the question mark.
  virtual bool ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                          bool warning = false, Default default_button = Default::Yes) = 0;
  // A yes/no question that its asker takes back while it is up, when what it says no longer
  // holds: for as long as the question is up, `take_back` closes it. Gives none when taken back.
  // These dialogs cannot take a question back: they just ask.
  virtual std::optional<bool> ask_yes_no_revocable(QWidget* owner, const QString& title,
                                                   const QString& text, bool warning,
                                                   Default default_button,
                                                   std::function<void()>& take_back) {
    take_back = {};
    return ask_yes_no(owner, title, text, warning, default_button);
  }
  // Yes gives true, No false, Cancel (or closing the box) none.
  virtual std::optional<bool> ask_yes_no_cancel(QWidget* owner, const QString& title,
                                                const QString& text) = 0;
  // The path chosen, or none when the user cancels.
  virtual std::optional<QString> ask_save_path(QWidget* owner, const FileQuestion& question) = 0;
  virtual std::optional<QString> ask_open_path(QWidget* owner, const FileQuestion& question) = 0;
};

// The dialogs as QMessageBox shows them.
class MessageBoxDialogs : public Dialogs {
 public:
  void show_info(QWidget* owner, const QString& title, const QString& text) override;
  void show_warning(QWidget* owner, const QString& title, const QString& text) override;
  void show_error(QWidget* owner, const QString& title, const QString& text) override;
  bool ask_yes_no(QWidget* owner, const QString& title, const QString& text, bool warning = false,
                  Default default_button = Default::Yes) override;
  std::optional<bool> ask_yes_no_revocable(QWidget* owner, const QString& title,
                                           const QString& text, bool warning,
                                           Default default_button,
                                           std::function<void()>& take_back) override;
  std::optional<bool> ask_yes_no_cancel(QWidget* owner, const QString& title,
                                        const QString& text) override;
  std::optional<QString> ask_save_path(QWidget* owner, const FileQuestion& question) override;
  std::optional<QString> ask_open_path(QWidget* owner, const FileQuestion& question) override;
};
