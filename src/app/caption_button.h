#pragma once

#include "ui/glyphs.h"
#include "ui/painted_button.h"

namespace lumo {

// A window button of the title bar (minimise, maximise, restore, close) in its variant for dark
// backgrounds: a white system glyph, a faint white highlight under the pointer, and red for close.
// Named for screen readers by its tooltip.
class CaptionButton final : public PaintedButton {
    Q_OBJECT

public:
    enum class Kind { normal, close };

    static constexpr int kWidth = 46;
    static constexpr int kHeight = 32;

    CaptionButton(Glyph glyph, const QString &toolTip, Kind kind = Kind::normal, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    Kind m_kind;
};

// The title bar's manual update check: the update glyph and "Guncelle" in white.
class UpdateButton final : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kWidth = 92;
    static constexpr int kHeight = 32;

    explicit UpdateButton(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace lumo
