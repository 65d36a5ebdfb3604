#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>

class QPainter;

namespace lumo {

// The two translucent waves behind the devices page. The phase runs 0..1 with the page's 4 s
// animation; one period moves a wave by 6.2 radians (not 2π), so it jumps back a little at each
// restart.
class WaveBackgroundPainter final {
public:
    static constexpr qreal kPhaseRadians = 6.2;

    [[nodiscard]] qreal phase() const { return m_phase; }
    // True when the picture changes: the new phase differs from the old one (NaN always does).
    bool setPhase(qreal phase);

    // One wave over a canvas: `first` is the upper, lighter one. It starts at its baseline on the
    // left edge, takes one point per unit of width (x = 0 .. width) and closes along the bottom.
    [[nodiscard]] static QPainterPath wavePath(QSizeF size, qreal phase, bool first);
    void paint(QPainter &painter, QSizeF size) const;

private:
    qreal m_phase = 0;
};

} // namespace lumo
