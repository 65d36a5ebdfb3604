#pragma once

#include <QAbstractButton>

namespace lumo {

// Base of every custom-painted button. QAbstractButton already gives press/release with cancel
// when the pointer leaves, Space activation, focus and the accessible button role; this adds hover
// tracking, Enter/Return activation, a pointing-hand cursor and an accessible name for buttons that
// only show an icon (their tooltip). Subclasses only paint.
class PaintedButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PaintedButton(QWidget *parent = nullptr);

    [[nodiscard]] bool isHovered() const { return m_hovered; }
    // Focus that came from the keyboard (Tab / Shift+Tab): only then is a focus ring drawn, so a
    // button focused on its own (the first control of a page, a dialog's default) shows none.
    [[nodiscard]] bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }

protected:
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
};

} // namespace lumo
