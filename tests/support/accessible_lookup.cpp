/*
 * Finds controls through Qt's accessibility tree and works them as a user would. Two recursive
 * descents carry the lookups: collect gathers widgets, while walk hands each node it visits to a
 * callback that gathers interfaces or names. Both leave out a hidden widget together with
 * everything below it. The find functions give a result only when exactly one distinct match was
 * gathered, and press then works a widget by mouse, keyboard or accessible action.
 */
#include "support/accessible_lookup.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <functional>

namespace lumo::test {

namespace {

// Its own name, or the name of a label it is labelled by (a combo box names itself by its value and
// takes its label from the label's buddy relation, as screen readers read it).
bool isNamed(QAccessibleInterface *node, const QString &name)
{
    if (node->text(QAccessible::Name) == name) {
        return true;
    }
    const auto labels = node->relations(QAccessible::Label);
    for (const auto &[label, relation] : labels) {
        if (label != nullptr && label->text(QAccessible::Name) == name) {
            return true;
        }
    }
    return false;
}

// Every visible node under `node`, depth first.
void walk(QAccessibleInterface *node, const std::function<void(QAccessibleInterface *)> &visit, int depth)
{
    if (node == nullptr || !node->isValid() || depth > 64) {
        return;
    }
    // Null for a node that is no widget, such as a menu entry; it is then visited without a
    // visibility test of its own.
    auto *widget = qobject_cast<QWidget *>(node->object());
    if (widget != nullptr && !widget->isVisible()) {
        return;
    }
    visit(node);
    for (int i = 0; i < node->childCount(); ++i) {
        walk(node->child(i), visit, depth + 1);
    }
}

void collect(QAccessibleInterface *node, QAccessible::Role role, const QString &name, QList<QWidget *> &found,
             int depth)
{
    // The widget trees of the tests are shallow; the bound only guards against a cycle.
    if (node == nullptr || !node->isValid() || depth > 64) {
        return;
    }
    auto *widget = qobject_cast<QWidget *>(node->object());
    if (widget != nullptr && !widget->isVisible()) {
        return;
    }
    // A node without a widget can't be a result here, but its children are still searched. The
    // contains test keeps a widget reached twice from counting as two matches, which would turn
    // the answer into null.
    if (node->role() == role && isNamed(node, name) && widget != nullptr && !found.contains(widget)) {
        found.append(widget);
    }
    for (int i = 0; i < node->childCount(); ++i) {
        collect(node->child(i), role, name, found, depth + 1);
    }
}

} // namespace

QWidget *findAccessible(QWidget *root, QAccessible::Role role, const QString &name)
{
    QList<QWidget *> found;
    collect(QAccessible::queryAccessibleInterface(root), role, name, found, 0);
    return found.size() == 1 ? found.first() : nullptr;
}

QAccessibleInterface *findAccessibleInterface(QWidget *root, QAccessible::Role role, const QString &name)
{
    QList<QAccessibleInterface *> found;
    walk(
        QAccessible::queryAccessibleInterface(root),
        [&](QAccessibleInterface *node) {
            if (node->role() == role && isNamed(node, name) && !found.contains(node)) {
                found.append(node);
            }
        },
        0);
    return found.size() == 1 ? found.first() : nullptr;
}

bool doAccessibleAction(QWidget *widget, const QString &action)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QAccessibleActionInterface *actions = accessible != nullptr ? accessible->actionInterface() : nullptr;
    // A null widget has no accessible object, so it ends here too. True later means that the
    // action was offered and called, not that it had an effect.
    if (actions == nullptr || !actions->actionNames().contains(action)) {
        return false;
    }
    actions->doAction(action);
    return true;
}

bool press(QWidget *control, Press how)
{
    if (control == nullptr) {
        return false;
    }
    switch (how) {
    case Press::mouse:
        QTest::mouseClick(control, Qt::LeftButton);
        return true;
    case Press::keyboard:
        // setFocus() would also focus a control that Tab never reaches.
        if ((control->focusPolicy() & Qt::TabFocus) == 0) {
            // Qt::ClickFocus (2) shares no bit with Qt::TabFocus (1) and is refused;
            // Qt::StrongFocus (11) contains it and passes.
            return false;
        }
        control->setFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([control] { return control->hasFocus(); })) {
            return false;
        }
        // Sent to the widget that really holds the focus: with a focus proxy, control->hasFocus()
        // is true while the proxy receives the keys.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        return true;
    case Press::screenReader:
        return doAccessibleAction(control, QAccessibleActionInterface::pressAction());
    }
    return false;
}

QStringList accessibleNames(QWidget *root, QAccessible::Role role)
{
    QStringList names;
    walk(
        QAccessible::queryAccessibleInterface(root),
        [&](QAccessibleInterface *node) {
            if (node->role() == role) {
                // Repeated and empty names are kept, in depth-first order.
                names.append(node->text(QAccessible::Name));
            }
        },
        0);
    return names;
}

} // namespace lumo::test
