/*
 * Builds two filled sine shapes and paints them in one pass, the upper one first so that the lower
 * one lies over it. setPhase stores the animation position that paint later hands to wavePath for
 * both shapes. While that position is NaN, nothing is drawn.
 */
#include "remote/workspace/wave_background_painter.h"

#include <QPainter>

#include <cmath>

namespace lumo {

namespace {

struct Wave {
    qreal baseline; // of the height
    qreal amplitude;
    qreal frequency; // radians across the width
    qreal phaseSign;
    QColor colour;
    qreal opacity;
};

const Wave kWaves[] = {
    {0.72, 24, 6.2, 1, QColor(0x4C, 0xC9, 0xF0), 0.18},
    {0.78, 18, 5.2, -1, QColor(0x43, 0x61, 0xEE), 0.16},
};

} // namespace

bool WaveBackgroundPainter::setPhase(qreal phase)
{
    const bool changed = std::isnan(phase) || std::isnan(m_phase) || phase != m_phase;
    m_phase = phase;
    return changed;
}

QPainterPath WaveBackgroundPainter::wavePath(QSizeF size, qreal phase, bool first)
{
    const Wave &wave = kWaves[first ? 0 : 1];
    const qreal w = size.width();
    const qreal h = size.height();
    // The opposite signs make the waves drift apart: at phase 0.5 the first is shifted by 3.1
    // radians, the second by -3.1.
    const qreal shift = phase * kPhaseRadians * wave.phaseSign;
    const qreal base = wave.baseline * h;
    QPainterPath path;
    path.moveTo(0, base);
    if (w > 0) {
        // The guard above keeps x / w from dividing by zero. A width of 100.5 gives points at 0 to
        // 100.
        for (int x = 0; x <= w; ++x) {
            path.lineTo(x, base + wave.amplitude * std::sin(wave.frequency * x / w + shift));
        }
    }
    path.lineTo(w, h);
    path.lineTo(0, h);
    path.closeSubpath();
    return path;
}

void WaveBackgroundPainter::paint(QPainter &painter, QSizeF size) const
{
    if (std::isnan(m_phase)) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const bool first : {true, false}) {
        const Wave &wave = kWaves[first ? 0 : 1];
        QColor fill = wave.colour;
        fill.setAlphaF(wave.opacity);
        painter.fillPath(wavePath(size, m_phase, first), fill);
    }
    painter.restore();
}

} // namespace lumo
