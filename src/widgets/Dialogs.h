#pragma once

#include <QString>
#include <optional>

class QWidget;

// The program's modal message boxes. Commands ask through this interface, so tests can answer
// in place of the user.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual void show_info(QWidget* owner, const QString& title, const QString& text) = 0;
  virtual void show_warning(QWidget* owner, const QString& title, const QString& text) = 0;
  virtual void show_error(QWidget* owner, const QString& title, const QString& text) = 0;
  // Yes gives true. `warning` shows the warning icon instead of the question mark.
  virtual bool ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                          bool warning = false) = 0;
  // Yes gives true, No false, Cancel (or closing the box) none.
  virtual std::optional<bool> ask_yes_no_cancel(QWidget* owner, const QString& title,
                                                const QString& text) = 0;
};

// The dialogs as QMessageBox shows them.
class MessageBoxDialogs : public Dialogs {
 public:
  void show_info(QWidget* owner, const QString& title, const QString& text) override;
  void show_warning(QWidget* owner, const QString& title, const QString& text) override;
  void show_error(QWidget* owner, const QString& title, const QString& text) override;
  bool ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                  bool warning = false) override;
  std::optional<bool> ask_yes_no_cancel(QWidget* owner, const QString& title,
                                        const QString& text) override;
};
