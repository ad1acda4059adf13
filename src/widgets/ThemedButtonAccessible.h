// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>

class ThemedButton;

// Shows a ThemedButton to screen readers and UI automation as a push button named by its
// label, with the standard "press" action.
class ThemedButtonAccessible : public QAccessibleWidget {
 public:
  explicit ThemedButtonAccessible(ThemedButton* button);

  // Registers the factory once; safe to call from every button constructor.
  static void install();

  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;
  QStringList actionNames() const override;
  void doAction(const QString& action_name) override;

 private:
  ThemedButton* button() const;
};
