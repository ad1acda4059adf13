// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QSize>
#include <QTreeView>
#include <utility>

namespace {

// Texts carry addresses and server answers: never read them as markup. `up`, if given, is
// called with the box before it waits for its answer.
int run(QMessageBox::Icon icon, QWidget* owner, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
        const std::function<void(QMessageBox&)>& up = {}) {
  QMessageBox box(icon, title, text, buttons, owner);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(default_button);
  if (up) up(box);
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
                                   bool warning, Default default_button) {
  // Anything other than Yes counts as false, so closing the box is never taken as consent.
  return run(warning ? QMessageBox::Warning : QMessageBox::Question, owner, title, text,
             QMessageBox::Yes | QMessageBox::No,
             default_button == Default::No ? QMessageBox::No : QMessageBox::Yes) ==
         QMessageBox::Yes;
}

std::optional<bool> MessageBoxDialogs::ask_yes_no_revocable(QWidget* owner, const QString& title,
                                                            const QString& text, bool warning,
                                                            Default default_button,
                                                            std::function<void()>& take_back) {
  bool taken_back = false;
  const int answer = run(warning ? QMessageBox::Warning : QMessageBox::Question, owner, title, text,
                         QMessageBox::Yes | QMessageBox::No,
                         default_button == Default::No ? QMessageBox::No : QMessageBox::Yes,
                         [&](QMessageBox& box) {
                           take_back = [&box, &taken_back] {
                             if (std::exchange(taken_back, true)) return;
                             box.done(QMessageBox::No);
                           };
                         });
  take_back = {};
  if (taken_back) return std::nullopt;
  return answer == QMessageBox::Yes;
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

namespace {

// Shared by saving and opening; `mode` decides whether a name that does not exist yet is allowed.
// It gives none when the user cancels or refuses to replace a file.
std::optional<QString> ask_path(QWidget* owner, const Dialogs::FileQuestion& question,
                                QFileDialog::AcceptMode mode) {
  QFileDialog dialog(owner, question.title);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                     : QFileDialog::ExistingFile);
  dialog.setNameFilters(question.filters);
  dialog.setDefaultSuffix(question.default_suffix);
  if (!question.proposed_name.isEmpty()) dialog.selectFile(question.proposed_name);
  // Qt's own dialog starts so small, and its columns so narrow, that sizes and dates are cut.
  dialog.resize(dialog.sizeHint().expandedTo(QSize(820, 500)));
  // The view is looked up by type, so the result is null when the dialog has no such child, and
  // the column setup is then skipped.
  if (auto* details = dialog.findChild<QTreeView*>()) {
    details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This must follow the call above, which sets every column: the first one then takes the width
    // that the others leave.
    details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  QString path = dialog.selectedFiles().front();
  // A desktop's own dialog may leave the extension out; its question about replacing a file
  // was then about another name.
  if (mode == QFileDialog::AcceptSave && !question.default_suffix.isEmpty() &&
      QFileInfo(path).suffix().isEmpty()) {
    // Reached only for a name without a suffix: "report" becomes "report.csv", while "v1.2" has
    // the suffix "2" and stays as typed. A final dot is removed first, so that "report." does not
    // become "report..csv".
    if (path.endsWith(QLatin1Char('.'))) path.chop(1);
    path += QLatin1Char('.') + question.default_suffix;
    // The completed name may belong to an existing file that the dialog never asked about, so the
    // question is put here. No is the default, and any answer but Yes ends the whole request with
    // none, as a cancel does.
    if (QFileInfo::exists(path) &&
        run(QMessageBox::Warning, owner, question.title,
            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                .arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      return std::nullopt;
  }
  return path;
}

}  // namespace

std::optional<QString> MessageBoxDialogs::ask_save_path(QWidget* owner,
                                                        const FileQuestion& question) {
  return ask_path(owner, question, QFileDialog::AcceptSave);
}

std::optional<QString> MessageBoxDialogs::ask_open_path(QWidget* owner,
                                                        const FileQuestion& question) {
  return ask_path(owner, question, QFileDialog::AcceptOpen);
}
