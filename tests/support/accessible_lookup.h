#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace lumo::test {

// The widget under `root` whose accessible object has `role` and is named `name` (its accessible
// name, or the label it is labelled by), found by
// walking the accessibility tree as a screen reader or UI automation would (hidden widgets are
// skipped). Null when there is none, or more than one, so a test can't pass on the wrong control.
[[nodiscard]] QWidget *findAccessible(QWidget *root, QAccessible::Role role, const QString &name);

// The same walk for objects that are not widgets (a menu's entries): the one interface under `root`
// with `role` and `name`, or null.
[[nodiscard]] QAccessibleInterface *findAccessibleInterface(QWidget *root, QAccessible::Role role, const QString &name);

// Runs the named action (QAccessibleActionInterface::pressAction(), toggleAction(), ...) of the
// widget's accessible object, as a screen reader would. False when the object does not offer it.
bool doAccessibleAction(QWidget *widget, const QString &action);

// The names of every accessible object under `root` with `role` (hidden widgets skipped).
[[nodiscard]] QStringList accessibleNames(QWidget *root, QAccessible::Role role);

} // namespace lumo::test
