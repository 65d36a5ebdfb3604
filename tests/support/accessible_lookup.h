#pragma once

#include <QAccessible>
#include <QMetaType>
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

// How a user works a control: a click, the keyboard (focus, then Space) or a screen reader's "Press".
enum class Press { mouse, keyboard, screenReader };

// Works `control` the way `how` says. False when that can't be done: no control, Tab never reaches
// it, or its accessible object offers no press action.
bool press(QWidget *control, Press how);

// The names of every accessible object under `root` with `role` (hidden widgets skipped).
[[nodiscard]] QStringList accessibleNames(QWidget *root, QAccessible::Role role);

} // namespace lumo::test

Q_DECLARE_METATYPE(lumo::test::Press)
