#pragma once

#include "ui/painted_button.h"

#include <QColor>
#include <QTimer>

#include <functional>

class QVariantAnimation;

namespace lumo {

// The line icons of the workspace's toolbars, on the 24-unit grid of ui/glyphs.h.
enum class ToolbarGlyph {
    back,
    newConnection, // plus
    help,
    sendFile,
    record,
    closeTab,
    settings, // sliders
    // The saved clients' actions, drawn in saved_client_glyphs.cpp.
    favorite, // star
    remove, // bin
    connect, // arrow into a door
    cardsView, // four tiles
    rowsView, // three lines
    detach, // a window with an arrow leaving it
    attach, // an arrow coming back into a window
    device, // a screen on a stand
};

void paintToolbarGlyph(QPainter &painter, ToolbarGlyph glyph, const QRectF &box, const QColor &color);

// An icon in its colour inside a small rounded box; named by its tooltip, which shows after 130 ms
// of hovering for 1.6 s. Hovered it grows to 1.07 on a faint white box with a glow in its colour,
// pressed it shrinks to 0.92. A completed click runs onTap.
class ToolbarIconButton final : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kTooltipDelayMs = 130;
    static constexpr int kTooltipShownMs = 1600;

    ToolbarIconButton(ToolbarGlyph glyph, const QString &tooltip, QColor color, qreal iconSize,
                      QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    [[nodiscard]] ToolbarGlyph glyph() const { return m_glyph; }
    [[nodiscard]] QColor color() const { return m_color; }

    // The scale the button settles at for a state.
    [[nodiscard]] static qreal restingScale(bool hovered, bool pressed);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void retarget();
    void showTooltipNow();

    ToolbarGlyph m_glyph;
    QColor m_color;
    qreal m_iconSize = 18;
    std::function<void()> m_onTap;
    QTimer m_tooltipDelay;
    QVariantAnimation *m_scaleAnimation = nullptr;
    QVariantAnimation *m_boxAnimation = nullptr;
    qreal m_scale = 1.0;
    qreal m_box = 0.0; // 0 transparent, 1 the hovered box and glow
};

} // namespace lumo
