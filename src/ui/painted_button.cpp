/*
 * Gives custom-painted buttons their shared behaviour: hover and keyboard-focus tracking, Return
 * as a click, a focus ring and an accessible interface. The first button constructed installs a
 * factory, through which Qt obtains that interface for PaintedButton objects. The interface keeps
 * no state: it reads the button on each query, and its press, toggle and menu actions all end in
 * click(), so handlers of clicked() run as they do for the mouse.
 */
#include "ui/painted_button.h"

#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace lumo {

namespace {

// The accessible side of every painted button. Qt's own button interface toggles a checkable button
// without a click, so code that acts on clicked() never hears of it; this one clicks.
class PaintedButtonAccessible final : public QAccessibleWidget {
public:
    explicit PaintedButtonAccessible(PaintedButton *button) : QAccessibleWidget(button) { }

    [[nodiscard]] QAccessible::Role role() const override
    {
        return button()->accessiblePopup() != nullptr ? QAccessible::ButtonMenu : button()->accessibleRole();
    }

    // An open popup is reported as one extra child after the real ones. With two child widgets the
    // count is 3 and the popup has index 2; child() and indexOfChild() must keep to the same
    // numbering.
    [[nodiscard]] int childCount() const override { return QAccessibleWidget::childCount() + (openPopup() ? 1 : 0); }

    [[nodiscard]] QAccessibleInterface *child(int index) const override
    {
        if (openPopup() && index == QAccessibleWidget::childCount()) {
            return QAccessible::queryAccessibleInterface(openPopup());
        }
        return QAccessibleWidget::child(index);
    }

    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares the objects behind the interfaces, as the popup is known here as a widget.
        if (child != nullptr && openPopup() && child->object() == openPopup()) {
            return QAccessibleWidget::childCount();
        }
        return QAccessibleWidget::indexOfChild(child);
    }

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            if (!button()->accessibleName().isEmpty()) {
                return button()->accessibleName();
            }
            // The first non-empty source wins: explicit name, label, tooltip. The ampersands that
            // mark shortcuts in a label are not meant to be read out; text() returns a copy, so
            // the label keeps them.
            if (!button()->text().isEmpty()) {
                return button()->text().remove(QLatin1Char('&'));
            }
            return button()->toolTip();
        }
        return QAccessibleWidget::text(t);
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const PaintedButton *b = button();
        state.pressed = b->isDown();
        if (b->isCheckable()) {
            state.checkable = true;
            state.checked = b->isChecked();
            if (role() == QAccessible::PageTab) {
                // Tabs are expected to report a selection, so the checked state is given in both
                // forms.
                state.selectable = true;
                state.selected = b->isChecked();
            }
        }
        return state;
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers none of these three actions, matching doAction(), which ignores
        // requests while it is disabled.
        if (button()->isEnabled()) {
            names << pressAction();
            if (button()->isCheckable()) {
                names << toggleAction();
            }
            if (button()->accessiblePopup() != nullptr) {
                names << showMenuAction();
            }
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (!button()->isEnabled()) {
            return;
        }
        if (actionName == pressAction() || actionName == toggleAction() || actionName == showMenuAction()) {
            // For a checkable button click() also flips the checked state, so toggling needs no
            // path of its own.
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    [[nodiscard]] QStringList keyBindingsForAction(const QString &actionName) const override
    {
        return actionName == pressAction() || actionName == toggleAction() || actionName == showMenuAction()
                   ? QStringList()
                   : QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    // The cast holds because the constructor accepts nothing but a PaintedButton.
    [[nodiscard]] PaintedButton *button() const { return static_cast<PaintedButton *>(widget()); }
    [[nodiscard]] QWidget *openPopup() const
    {
        QWidget *popup = button()->accessiblePopup();
        return popup != nullptr && popup->isVisible() ? popup : nullptr;
    }
};

QAccessibleInterface *paintedButtonAccessible(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<PaintedButton *>(object)) {
        return new PaintedButtonAccessible(button);
    }
    // Null tells Qt to go on to the next factory, so other widgets keep their usual interfaces.
    return nullptr;
}

} // namespace

PaintedButton::PaintedButton(QWidget *parent) : QAbstractButton(parent)
{
    // Before any interface of a painted button is made; Qt keeps the factory for the process.
    static const bool factoryInstalled = [] {
        // Inside a static initialiser, so it runs once however many buttons are made.
        QAccessible::installFactory(&paintedButtonAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

QAccessible::Role PaintedButton::accessibleRole() const
{
    if (!isCheckable()) {
        return QAccessible::Button;
    }
    // A checkable button whose siblings switch it off behaves as a radio button; one that toggles
    // alone is a check box.
    const bool exclusive = autoExclusive() || (group() != nullptr && group()->exclusive());
    return exclusive ? QAccessible::RadioButton : QAccessible::CheckBox;
}

void PaintedButton::paintFocusRing(QPainter &painter, const QRectF &box, qreal radius, const QColor &colour) const
{
    if (!showsFocusRing()) {
        return;
    }
    constexpr qreal kRingWidth = 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, kRingWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by half its width keeps the ring inside
    // the box. For a 100 x 40 box with radius 8 the path is 98 x 38 with radius 7, and the ring's
    // outer edge is back at 8. The max() keeps a radius of 0 from becoming -1.
    const qreal inset = kRingWidth / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, radius - inset),
                            std::max<qreal>(0, radius - inset));
    painter.restore();
}

void PaintedButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaintedButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PaintedButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Presses the button and releases it a moment later, so pressed() fires as well as
        // clicked(). Returning here leaves the key accepted, which keeps it from reaching a parent
        // widget.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PaintedButton::focusInEvent(QFocusEvent *event)
{
    // Focus from a mouse click or an ordinary setFocus() does not count as keyboard focus.
    // OverlayHost passes the Tab reason on purpose when it gives the focus back to an opener that
    // showed its ring.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PaintedButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void PaintedButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // A disabled button must not look clickable, and its painting may depend on the state.
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

bool PaintedButton::event(QEvent *event)
{
    // The base class goes first; the name is then derived from the updated tooltip or property.
    const bool handled = QAbstractButton::event(event);
    if (event->type() == QEvent::ToolTipChange || event->type() == QEvent::DynamicPropertyChange) {
        updateAccessibleName();
    }
    return handled;
}

void PaintedButton::updateAccessibleName()
{
    // Icon-only buttons are named by their tooltip; a button with a label is named by the label.
    if (text().isEmpty() && !toolTip().isEmpty()) {
        // Stored as the explicit name, which the accessible interface looks at first.
        setAccessibleName(toolTip());
    }
}

} // namespace lumo
