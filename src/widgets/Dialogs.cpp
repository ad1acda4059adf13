#include "Dialogs.h"

#include <QMessageBox>

namespace {

// Texts carry addresses and server answers: never read them as markup.
int run(QMessageBox::Icon icon, QWidget* owner, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, title, text, buttons, owner);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(default_button);
  return box.exec();
}

}  // namespace

void MessageBoxDialogs::show_info(QWidget* owner, const QString& title, const QString& text) {
  run(QMessageBox::Information, owner, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxDialogs::show_warning(QWidget* owner, const QString& title, const QString& text) {
  run(QMessageBox::Warning, owner, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxDialogs::show_error(QWidget* owner, const QString& title, const QString& text) {
  run(QMessageBox::Critical, owner, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBoxDialogs::ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                                   bool warning) {
  return run(warning ? QMessageBox::Warning : QMessageBox::Question, owner, title, text,
             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<bool> MessageBoxDialogs::ask_yes_no_cancel(QWidget* owner, const QString& title,
                                                         const QString& text) {
  switch (run(QMessageBox::Question, owner, title, text,
              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
      return true;
    case QMessageBox::No:
      return false;
    default:
      return std::nullopt;
  }
}
