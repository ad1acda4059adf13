// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QLineEdit;

// "Select BCC Recipients": one tick box per address of the program's own accounts and an entry
// for others. "✅ Add Selected" merges the choice into the composer's BCC field. Takes all input
// of the program while open; deletes itself on closing.
class BccPicker : public QDialog {
  Q_OBJECT

 public:
  // Opens the dialog over `viewer` and returns at once.
  static BccPicker* open_for(QWidget* viewer, const QStringList& addresses, QLineEdit* bcc_field);

  BccPicker(QWidget* viewer, const QStringList& addresses, QLineEdit* bcc_field);

  // The BCC field after a merge: with an empty field the new addresses as they are (duplicates
  // kept); else every distinct entry of the field (empty ones included) and of the new ones,
  // once each, the field's first.
  static QString merge(const QString& field, const QStringList& chosen, const QString& typed);

  void apply_selection();

  QList<QCheckBox*> boxes;
  QLineEdit* others_entry = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* build_list();
  QStringList addresses_;  // one per box
  QPointer<QLineEdit> bcc_field_;
};
