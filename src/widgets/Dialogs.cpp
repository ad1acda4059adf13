#include "Dialogs.h"

#include <QMessageBox>

void MessageBoxDialogs::show_info(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox::information(owner, title, text);
}

void MessageBoxDialogs::show_warning(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox::warning(owner, title, text);
}

void MessageBoxDialogs::show_error(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox::critical(owner, title, text);
}

bool MessageBoxDialogs::ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                                   bool warning) {
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, title, text,
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

std::optional<bool> MessageBoxDialogs::ask_yes_no_cancel(QWidget* owner, const QString& title,
                                                         const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, owner);
  box.setDefaultButton(QMessageBox::Yes);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return true;
    case QMessageBox::No:
      return false;
    default:
      return std::nullopt;
  }
}
