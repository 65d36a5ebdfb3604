#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QPointer>

namespace lumo {

// Base of every custom-painted button. QAbstractButton already gives press/release with cancel
// when the pointer leaves, Space activation, focus and the accessible button role; this adds hover
// tracking, Enter/Return activation, a pointing-hand cursor and an accessible name for buttons that
// only show an icon (their tooltip). Subclasses only paint.
// Over accessibility every button offers "Press", and a checkable one "Toggle" as well; both run a
// real click (nextCheckState(), then clicked()), so a control behaves the same whether it is clicked,
// pressed from the keyboard or activated by a screen reader.
class PaintedButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PaintedButton(QWidget *parent = nullptr);

    [[nodiscard]] bool isHovered() const { return m_hovered; }
    // Focus that came from the keyboard (Tab / Shift+Tab): only then is a focus ring drawn, so a
    // button focused on its own (the first control of a page, a dialog's default) shows none.
    [[nodiscard]] bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }
    // The role screen readers announce: a push button, or for a checkable button a radio button
    // (exclusive) or a check box. Navigation entries say what they are instead.
    [[nodiscard]] virtual QAccessible::Role accessibleRole() const;
    // The menu this button opens. While it is open, assistive technology finds its entries under the
    // button (Qt leaves popups out of the window's accessibility tree).
    void setAccessiblePopup(QWidget *popup) { m_popup = popup; }
    [[nodiscard]] QWidget *accessiblePopup() const { return m_popup; }

protected:
    // The keyboard focus ring (only while showsFocusRing()): a 2-unit outline just inside `box`.
    void paintFocusRing(QPainter &painter, const QRectF &box, qreal radius, const QColor &colour) const;

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateAccessibleName();

    bool m_hovered = false;
    bool m_keyboardFocus = false;
    QPointer<QWidget> m_popup;
};

} // namespace lumo
