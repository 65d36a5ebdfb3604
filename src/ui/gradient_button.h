#pragma once

#include "ui/glyphs.h"
#include "ui/page_action_button.h"

#include <optional>

class QVariantAnimation;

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
    // While busy a small turning circle replaces the icon and the label; the accessible name keeps
    // the label, so the control is still found by it.
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    [[nodiscard]] qreal contentWidth(qreal labelWidth) const override;

private:
    [[nodiscard]] qreal trailingGap() const;
    void updateSpin();

    bool m_showTrailingIcon = false;
    std::optional<Glyph> m_icon;
    bool m_busy = false;
    QVariantAnimation *m_spin = nullptr;
};

} // namespace lumo
