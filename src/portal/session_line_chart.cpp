/*
 * Plots readings as a smoothed line over a tinted area on fixed axes, with a button that switches
 * to a flat line at their mean. Data and looks take separate paths: rebuildSeries turns the stored
 * readings into the points of both series, while applyStyle sets colours and gradients. New
 * readings need the first, a change of theme or plot area needs the second, and switching the
 * average needs both. The constructor creates the chart, series, axes and button before it calls
 * either, since they use these objects without a null check.
 */
#include "portal/session_line_chart.h"

#include "ui/theme.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QLineSeries>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolTip>

#include <algorithm>
#include <map>
#include <numeric>

namespace lumo {

namespace {

constexpr int kAnimationMs = 150;
constexpr int kLineWidth = 5;
constexpr QSize kAverageButtonSize(60, 34);

// The four colours of the line, left to right.
std::array<QColor, 4> lineColours(const AppPalette &palette)
{
    return {palette.primary, palette.secondary, palette.info, palette.statusOk};
}

// Pins a point outside the axes to the nearest edge, so x = -1 becomes 0 and the line runs along
// the border instead of leaving the frame.
QPointF clampToFrame(QPointF point)
{
    return {std::clamp(point.x(), 0.0, SessionLineChart::kMaxX), std::clamp(point.y(), 0.0, SessionLineChart::kMaxY)};
}

// Catmull-Rom through the readings, sampled; clamping afterwards also catches the curve's overshoot.
QList<QPointF> curveThrough(const QList<QPointF> &points)
{
    QList<QPointF> samples;
    // A curve needs two readings; a single one is returned as one point, and none gives an empty
    // list.
    if (points.size() < 2) {
        for (const QPointF &point : points) {
            samples.append(clampToFrame(point));
        }
        return samples;
    }
    // A pair of neighbours yields kSamplesPerSegment points, and the last reading is added after
    // the loop. With 10 samples per segment, 4 readings would make 3 * 10 + 1 = 31 points.
    samples.reserve((points.size() - 1) * SessionLineChart::kSamplesPerSegment + 1);
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        // The formula needs a neighbour on both sides of the segment, so at the ends the first or
        // last reading is used twice.
        const QPointF p0 = points[std::max<qsizetype>(i - 1, 0)];
        const QPointF p1 = points[i];
        const QPointF p2 = points[i + 1];
        const QPointF p3 = points[std::min<qsizetype>(i + 2, points.size() - 1)];
        for (int step = 0; step < SessionLineChart::kSamplesPerSegment; ++step) {
            // t stops short of 1: at 0 the formula gives p1 exactly, and p2 is left to the next
            // segment, so a joint isn't stored twice.
            const qreal t = static_cast<qreal>(step) / SessionLineChart::kSamplesPerSegment;
            const qreal t2 = t * t;
            const qreal t3 = t2 * t;
            // Heights 3, 5, 5 and 3 at t = 0.5 give 0.5 * (10 + 1 - 0.5 + 0) = 5.25, which is
            // above both middle readings.
            const QPointF point = 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                                         (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
            samples.append(clampToFrame(point));
        }
    }
    samples.append(clampToFrame(points.back()));
    return samples;
}

// Grid lines at every whole unit, labels only at the named units. Category labels must be unique,
// so the unlabelled units get distinct runs of spaces.
QCategoryAxis *fixedAxis(int max, const std::map<int, QString> &labels)
{
    auto *axis = new QCategoryAxis;
    axis->setRange(0, max);
    axis->setStartValue(0);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int unit = 1; unit <= max; ++unit) {
        const auto label = labels.find(unit);
        // Units are appended in rising order because a category has to end above the one before
        // it. An unlabelled unit 3 gets three spaces; a repeated label would be refused and its
        // grid line lost.
        axis->append(label != labels.end() ? label->second : QString(unit, QLatin1Char(' ')), unit);
    }
    return axis;
}

} // namespace

SessionLineChart::SessionLineChart(const ThemeController &theme, QList<QPointF> points, QString key, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_points(std::move(points)), m_key(std::move(key))
{
    setObjectName(QStringLiteral("sessionLineChart"));
    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundVisible(false);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setAnimationOptions(QChart::SeriesAnimations);
    m_chart->setAnimationDuration(kAnimationMs);

    m_line = new QLineSeries;
    m_areaUpper = new QLineSeries;
    // Without a lower series the fill reaches down to the horizontal axis.
    m_area = new QAreaSeries(m_areaUpper);
    // The area is added before the line so that the line is drawn on top of it.
    m_chart->addSeries(m_area);
    m_chart->addSeries(m_line);

    auto *axisX = fixedAxis(static_cast<int>(kMaxX),
                            {{2, QStringLiteral("MAR")}, {5, QStringLiteral("JUN")}, {8, QStringLiteral("SEP")}});
    auto *axisY = fixedAxis(static_cast<int>(kMaxY),
                            {{1, QStringLiteral("10K")}, {3, QStringLiteral("30k")}, {5, QStringLiteral("50k")}});
    // Series and axes must be in the chart before attachAxis can link them. The chart owns them
    // from then on.
    m_chart->addAxis(axisX, Qt::AlignBottom);
    m_chart->addAxis(axisY, Qt::AlignLeft);
    for (QAbstractSeries *series : {static_cast<QAbstractSeries *>(m_area), static_cast<QAbstractSeries *>(m_line)}) {
        series->attachAxis(axisX);
        series->attachAxis(axisY);
    }

    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("sessionLineChartView"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setStyleSheet(QStringLiteral("background: transparent"));
    m_view->setAccessibleName(QStringLiteral("Aktif oturum grafigi"));

    auto *average = new QPushButton(QStringLiteral("avg"), this);
    average->setObjectName(QStringLiteral("averageButton"));
    average->setFlat(true);
    average->setCheckable(true);
    average->setFixedSize(kAverageButtonSize);
    average->setCursor(Qt::PointingHandCursor);
    connect(average, &QPushButton::toggled, this, &SessionLineChart::setShowAverage);
    m_averageButton = average;

    // Pointing at the line shows the nearest reading (not in average mode).
    connect(m_line, &QLineSeries::hovered, this, [this](const QPointF &at, bool state) {
        if (!state || m_showAverage || m_points.isEmpty()) {
            QToolTip::hideText();
            return;
        }
        // The rounded x serves as the list index, which relies on reading i sitting at x = i:
        // pointing at 2.4 shows reading 2. The clamp keeps the index inside the list when there
        // are fewer readings than units on the axis.
        const qsizetype index = std::clamp<qsizetype>(qRound(at.x()), 0, m_points.size() - 1);
        QToolTip::showText(QCursor::pos(), QString::number(m_points[index].y()), m_view);
    });
    connect(&m_theme, &ThemeController::paletteChanged, this, &SessionLineChart::applyStyle);
    // The gradients are laid out in plot area coordinates, so they have to be built again when
    // that area moves or changes size.
    connect(m_chart, &QChart::plotAreaChanged, this, &SessionLineChart::applyStyle);
    setMinimumHeight(220);
    rebuildSeries();
    applyStyle();
}

QList<QPointF> SessionLineChart::drawnCurve(const QList<QPointF> &points, bool average)
{
    if (!average) {
        return curveThrough(points);
    }
    const qreal sum = std::accumulate(points.begin(), points.end(), 0.0,
                                      [](qreal total, const QPointF &point) { return total + point.y(); });
    // The mean is taken from the heights before clamping: 1, 3 and 5 give 3. With no readings the
    // check avoids dividing by zero, and the result is an empty list.
    const qreal mean = points.isEmpty() ? 0.0 : sum / static_cast<qreal>(points.size());
    QList<QPointF> flat;
    flat.reserve(points.size());
    for (const QPointF &point : points) {
        flat.append(clampToFrame(QPointF(point.x(), mean)));
    }
    return flat;
}

void SessionLineChart::setPoints(QList<QPointF> points)
{
    // An equal list leaves the series alone, so the same data doesn't set off the animation again.
    if (points == m_points) {
        return;
    }
    m_points = std::move(points);
    rebuildSeries();
}

void SessionLineChart::setShowAverage(bool show)
{
    if (show == m_showAverage) {
        return;
    }
    m_showAverage = show;
    {
        // A call from code has to bring the button into line, while a click has already changed
        // it. With signals blocked, setChecked doesn't send toggled back into this method.
        const QSignalBlocker block(m_averageButton);
        m_averageButton->setChecked(show);
    }
    rebuildSeries();
    applyStyle();
}

// The line and the upper edge of the area are separate series and must get the same points, or the
// fill would come away from the line.
void SessionLineChart::rebuildSeries()
{
    const QList<QPointF> curve = drawnCurve(m_points, m_showAverage);
    m_line->replace(curve);
    m_areaUpper->replace(curve);
}

void SessionLineChart::applyStyle()
{
    const AppPalette &palette = m_theme.palette();
    const auto colours = lineColours(palette);
    const QRectF plot = m_chart->plotArea();
    QLinearGradient stroke(plot.topLeft(), plot.topRight());
    QLinearGradient fill(plot.topLeft(), plot.topRight());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Spreads the four colours evenly over the width of the plot, at 0, 1/3, 2/3 and 1.
        const qreal at = static_cast<qreal>(i) / static_cast<qreal>(colours.size() - 1);
        stroke.setColorAt(at, colours[i]);
        fill.setColorAt(at, withAlpha(colours[i], 60));
    }
    QPen pen(Qt::NoPen);
    if (m_showAverage) {
        // One colour, a fifth of the way from the first gradient colour to the second.
        const QColor from = colours[0];
        const QColor to = colours[1];
        // A red of 0.5 in the first colour and 1.0 in the second gives 0.5 + 0.5 * 0.2 = 0.6.
        const QColor mixed = QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * 0.2f,
                                              from.greenF() + (to.greenF() - from.greenF()) * 0.2f,
                                              from.blueF() + (to.blueF() - from.blueF()) * 0.2f);
        pen = QPen(mixed, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        m_area->setBrush(withAlpha(mixed, 30));
    } else {
        pen = QPen(QBrush(stroke), kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        m_area->setBrush(QBrush(fill));
    }
    m_line->setPen(pen);
    // The area has no outline of its own, since the line already draws its upper edge.
    m_area->setPen(Qt::NoPen);
    for (QAbstractAxis *axis : m_chart->axes()) {
        axis->setLabelsColor(palette.mutedText);
        axis->setGridLineColor(withAlpha(palette.divider, 120));
        axis->setLinePenColor(palette.divider);
    }
    // The text of the card it sits on (white on the dark card, dark on the light one); half-transparent
    // while the average is on.
    const QColor text = m_showAverage ? withAlpha(palette.onSurface, 128) : palette.onSurface;
    m_averageButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-weight: 600; }")
            .arg(cssColour(text)));
}

// The button overlaps the chart view in the top left corner and has to stay above it to be seen
// and clicked.
void SessionLineChart::placeAverageButton()
{
    m_averageButton->move(0, 0);
    m_averageButton->raise();
}

void SessionLineChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the children, so the view is fitted to the widget here.
    m_view->setGeometry(rect());
    placeAverageButton();
}

} // namespace lumo
