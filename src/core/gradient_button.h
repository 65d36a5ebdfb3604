#pragma once

#include "core/glyphs.h"
#include "core/painted_button.h"

#include <functional>
#include <optional>

namespace lumo {

class ClickRipple;

// The primary button of the pages: an orange diagonal gradient, 5 % of the content area high.
// Without an onPressed action it is grey and disabled, so a page can show a submit button that
// only comes alive once the form allows it.
class GradientButton final : public PaintedButton {
    Q_OBJECT

public:
    explicit GradientButton(QString label, QWidget *parent = nullptr);

    // Units; none stretches the button over the space its layout gives it.
    void setWidth(std::optional<int> width);
    void setShowTrailingIcon(bool show);
    // The glyph before the label; hides QAbstractButton::setIcon on purpose (glyphs only).
    void setIcon(std::optional<Glyph> icon);
    // None disables the button.
    void setOnPressed(std::function<void()> onPressed);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyContentAreaSize();
    [[nodiscard]] QFont labelFont() const;
    [[nodiscard]] qreal trailingGap() const;
    [[nodiscard]] qreal contentWidth(int labelWidth) const;

    std::optional<int> m_width;
    bool m_showTrailingIcon = false;
    std::optional<Glyph> m_icon;
    std::function<void()> m_onPressed;
    ClickRipple *m_ripple = nullptr;
    std::optional<QPointF> m_mousePressPoint;
};

} // namespace lumo
