#pragma once

#include "ui/painted_button.h"

#include <QPointF>
#include <QSize>

#include <functional>
#include <optional>

namespace lumo {

class ClickRipple;

// What the pages' primary and secondary buttons share: a height of 5 % of the content area that
// follows its resizes, an optional fixed width, the action run on a click and the click ripple.
// Subclasses only paint.
class PageActionButton : public PaintedButton {
    Q_OBJECT

public:
    // Units; none stretches the button over the space its layout gives it. Either way the button is
    // at least as wide as its icon and label need.
    void setWidth(std::optional<int> width);
    // A floor under the content-area height (units), for buttons that must stay at least this tall.
    void setMinimumButtonHeight(int height);
    // Runs on every click (the clicked() signal fires as well).
    void setOnPressed(std::function<void()> onPressed);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // The label as painted: the whole text, or cut with an ellipsis when the button is narrower
    // than its sizeHint().
    [[nodiscard]] QString shownLabel() const;

protected:
    // `disabledWithoutAction`: a button without an action is greyed out and inert.
    PageActionButton(QString label, bool disabledWithoutAction, QWidget *parent);

    // Width of what the button shows between its side paddings, for a label of `labelWidth`.
    [[nodiscard]] virtual qreal contentWidth(qreal labelWidth) const { return labelWidth; }
    [[nodiscard]] QFont labelFont() const;
    [[nodiscard]] ClickRipple &ripple() const { return *m_ripple; }

    void mousePressEvent(QMouseEvent *event) override;

    static constexpr int kHorizontalPadding = 20;

private:
    void applyContentAreaSize();
    [[nodiscard]] int naturalWidth() const;

    bool m_disabledWithoutAction = false;
    std::optional<int> m_width;
    int m_minimumHeight = 0;
    std::function<void()> m_onPressed;
    ClickRipple *m_ripple = nullptr;
    std::optional<QPointF> m_mousePressPoint;
};

} // namespace lumo
