// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThemedButtonAccessible.h"

#include "ThemedButton.h"

namespace {

// Connects ThemedButton to Qt's accessibility: install() registers this factory, which wraps a
// button when Qt asks by class name and returns null for other classes, leaving them to other
// factories.
QAccessibleInterface* factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("ThemedButton") && object && object->isWidgetType())
    return new ThemedButtonAccessible(static_cast<ThemedButton*>(object));
  return nullptr;
}

}  // namespace

ThemedButtonAccessible::ThemedButtonAccessible(ThemedButton* button)
    : QAccessibleWidget(button, QAccessible::Button) {}

ThemedButton* ThemedButtonAccessible::button() const {
  return static_cast<ThemedButton*>(widget());
}

void ThemedButtonAccessible::install() {
  // A function-local static is initialised once, so later calls register nothing more.
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

QString ThemedButtonAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Name) return button()->text();
  return QAccessibleWidget::text(t);
}

QAccessible::State ThemedButtonAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  // The button takes no keyboard focus, so it must not be announced as focusable.
  s.focusable = false;
  if (button()->state() == ThemedButton::State::Disabled) s.disabled = true;
  return s;
}

QStringList ThemedButtonAccessible::actionNames() const {
  return {QAccessibleActionInterface::pressAction()};
}

void ThemedButtonAccessible::doAction(const QString& action_name) {
  // activate() checks the state itself, so a press on a disabled button runs nothing.
  if (action_name == QAccessibleActionInterface::pressAction()) button()->activate();
}
