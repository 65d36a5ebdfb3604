#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>

class QAbstractButton;
class QChartView;
class QLineSeries;
class QAreaSeries;
class QChart;

namespace lumo {

class ThemeController;

// The active-session history as a curved line over a fixed frame: x from 0 to 11, y from 0 to 6,
// whatever the data (the frame never grows). "avg" switches to a flat line at the mean. A chart is
// made for one key (range and point count); the card replaces it when the key changes.
class SessionLineChart final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMaxX = 11;
    static constexpr qreal kMaxY = 6;
    // Curve samples between two readings.
    static constexpr int kSamplesPerSegment = 12;

    SessionLineChart(const ThemeController &theme, QList<QPointF> points, QString key, QWidget *parent = nullptr);

    [[nodiscard]] const QList<QPointF> &points() const { return m_points; }
    [[nodiscard]] const QString &key() const { return m_key; }
    [[nodiscard]] bool showsAverage() const { return m_showAverage; }
    // Same key, new values: redrawn in place (animated).
    void setPoints(QList<QPointF> points);
    void setShowAverage(bool show);

    [[nodiscard]] QChartView *chartView() const { return m_view; }
    [[nodiscard]] QLineSeries *lineSeries() const { return m_line; }
    [[nodiscard]] QAreaSeries *areaSeries() const { return m_area; }
    [[nodiscard]] QAbstractButton *averageButton() const { return m_averageButton; }

    // What is drawn for `points`: a curve through them, or the flat mean, with every sample kept
    // inside the frame so that a reading above the axis runs along the plot's top edge instead of
    // leaving it.
    [[nodiscard]] static QList<QPointF> drawnCurve(const QList<QPointF> &points, bool average);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildSeries();
    void applyStyle();
    void placeAverageButton();

    const ThemeController &m_theme;
    QList<QPointF> m_points;
    QString m_key;
    bool m_showAverage = false;
    QChartView *m_view = nullptr;
    QChart *m_chart = nullptr;
    QLineSeries *m_line = nullptr;
    QLineSeries *m_areaUpper = nullptr;
    QAreaSeries *m_area = nullptr;
    QAbstractButton *m_averageButton = nullptr;
};

} // namespace lumo
