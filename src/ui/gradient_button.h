#pragma once

#include "ui/glyphs.h"
#include "ui/page_action_button.h"

#include <optional>

namespace lumo {

// The primary button of the pages: an orange diagonal gradient, 5 % of the content area high.
// Without an onPressed action it is grey and disabled, so a page can show a submit button that
// only comes alive once the form allows it.
class GradientButton final : public PageActionButton {
    Q_OBJECT

public:
    explicit GradientButton(QString label, QWidget *parent = nullptr);

    void setShowTrailingIcon(bool show);
    // The glyph before the label; hides QAbstractButton::setIcon on purpose (glyphs only).
    void setIcon(std::optional<Glyph> icon);

protected:
    void paintEvent(QPaintEvent *event) override;
    [[nodiscard]] qreal contentWidth(int labelWidth) const override;

private:
    [[nodiscard]] qreal trailingGap() const;

    bool m_showTrailingIcon = false;
    std::optional<Glyph> m_icon;
};

} // namespace lumo
