#include "portal/session_pie_chart.h"

#include "ui/theme.h"

#include <QChart>
#include <QChartView>
#include <QPieSeries>
#include <QPieSlice>

#include <algorithm>

namespace lumo {

namespace {

constexpr int kAnimationMs = 150;
constexpr qreal kOutline = 4;
constexpr qint64 kIdleDevicesMax = 999'999;

} // namespace

std::array<qreal, 2> pieChartValues(int connectedDevices, int activeSessions)
{
    // In 64 bits: the difference of two ints from the server may not fit in one.
    const qint64 idle = std::clamp<qint64>(static_cast<qint64>(connectedDevices) - static_cast<qint64>(activeSessions),
                                           0, kIdleDevicesMax);
    const auto visible = [](qreal value) { return value > 0 ? value : 0.1; };
    return {visible(static_cast<qreal>(activeSessions)), visible(static_cast<qreal>(idle))};
}

SessionPieChart::SessionPieChart(const ThemeController &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
{
    setObjectName(QStringLiteral("sessionPieChart"));
    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundVisible(false);
    m_chart->setMargins(QMargins());
    m_chart->setAnimationOptions(QChart::SeriesAnimations);
    m_chart->setAnimationDuration(kAnimationMs);
    m_series = new QPieSeries;
    m_touched = new QPieSeries;
    const auto values = pieChartValues(0, 0);
    for (const qreal value : values) {
        m_series->append(QString(), value);
        m_touched->append(QString(), value);
    }
    m_chart->addSeries(m_series);
    m_chart->addSeries(m_touched);
    const QList<QPieSlice *> slices = m_touched->slices();
    for (int i = 0; i < slices.size(); ++i) {
        connect(slices[i], &QPieSlice::hovered, this, [this, i](bool state) {
            if (state) {
                setTouchedIndex(i);
            } else if (m_touchedIndex == i) {
                setTouchedIndex(-1);
            }
        });
    }
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("sessionPieChartView"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setStyleSheet(QStringLiteral("background: transparent"));
    m_view->setAccessibleName(QStringLiteral("Cihaz dagilimi"));
    const int side = static_cast<int>(2 * (kHoleRadius + kTouchedSliceWidth + kOutline)) + 8;
    setMinimumSize(side, side);
    connect(&m_theme, &ThemeController::paletteChanged, this, &SessionPieChart::applyStyle);
    connect(m_chart, &QChart::plotAreaChanged, this, &SessionPieChart::applySizes);
    applyStyle();
}

// Busy devices in the page's "Online" green, idle ones in the accent's orange: two colours that
// can't be told apart (red beside orange) would make the ring say nothing.
QColor SessionPieChart::activeColour() const
{
    return m_theme.palette().statusOk;
}

void SessionPieChart::setCounters(int connectedDevices, int activeSessions)
{
    const auto values = pieChartValues(connectedDevices, activeSessions);
    // What the ring shows, in words (its slices are only drawn).
    const qint64 idle = std::clamp<qint64>(qint64(connectedDevices) - qint64(activeSessions), 0, kIdleDevicesMax);
    m_view->setAccessibleDescription(
        QStringLiteral("Aktif oturum: %1, bos cihaz: %2").arg(std::max(activeSessions, 0)).arg(idle));
    for (QPieSeries *series : {m_series, m_touched}) {
        const QList<QPieSlice *> slices = series->slices();
        for (int i = 0; i < slices.size(); ++i) {
            slices[i]->setValue(values[static_cast<std::size_t>(i)]);
        }
    }
}

void SessionPieChart::setTouchedIndex(int index)
{
    if (index == m_touchedIndex) {
        return;
    }
    m_touchedIndex = index;
    applyStyle();
}

void SessionPieChart::applyStyle()
{
    const AppPalette &palette = m_theme.palette();
    const std::array<QColor, 2> colours{activeColour(), palette.secondary};
    const QPen outline(palette.scaffold.darker(120), kOutline);
    const QList<QPieSlice *> slices = m_series->slices();
    const QList<QPieSlice *> touched = m_touched->slices();
    for (int i = 0; i < slices.size(); ++i) {
        const QColor colour = colours[static_cast<std::size_t>(i)];
        slices[i]->setBrush(colour);
        slices[i]->setPen(outline);
        slices[i]->setLabelVisible(false);
        // Untouched slices of the outer ring stay invisible but still take the pointer. Not by a
        // transparent colour: the chart's animation blends colours without their alpha and painted
        // them opaque black over the whole ring; a brush without a fill paints nothing whatever its colour.
        const bool shown = i == m_touchedIndex;
        touched[i]->setBrush(shown ? QBrush(colour) : QBrush(QColor(Qt::transparent), Qt::NoBrush));
        touched[i]->setPen(shown ? outline : QPen(Qt::NoPen));
        touched[i]->setLabelVisible(false);
    }
}

void SessionPieChart::applySizes()
{
    // Qt Charts sizes a ring relative to the plot area; the ring is given in units, so convert.
    const QRectF plot = m_chart->plotArea();
    const qreal diameter = std::min(plot.width(), plot.height());
    if (diameter <= 0) {
        return;
    }
    const qreal hole = std::min(1.0, 2 * kHoleRadius / diameter);
    m_series->setPieSize(std::min(1.0, 2 * (kHoleRadius + kSliceWidth) / diameter));
    m_series->setHoleSize(hole);
    m_touched->setPieSize(std::min(1.0, 2 * (kHoleRadius + kTouchedSliceWidth) / diameter));
    m_touched->setHoleSize(hole);
}

void SessionPieChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
}

void SessionPieChart::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setTouchedIndex(-1);
}

} // namespace lumo
