#pragma once

#include "core/painted_button.h"

#include <functional>
#include <optional>

namespace lumo {

class ClickRipple;

// The secondary button of the pages: an orange outline and label, 5 % of the content area high.
class OutlinedActionButton final : public PaintedButton {
    Q_OBJECT

public:
    explicit OutlinedActionButton(QString label, QWidget *parent = nullptr);

    // Units; none stretches the button over the space its layout gives it.
    void setWidth(std::optional<int> width);
    // Runs on every click (the clicked() signal fires as well).
    void setOnPressed(std::function<void()> onPressed);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyContentAreaSize();
    [[nodiscard]] QFont labelFont() const;

    std::optional<int> m_width;
    std::function<void()> m_onPressed;
    ClickRipple *m_ripple = nullptr;
    std::optional<QPointF> m_mousePressPoint;
};

} // namespace lumo
