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

} // namespace lumo::test
