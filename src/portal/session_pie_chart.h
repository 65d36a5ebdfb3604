#pragma once

#include <QWidget>

#include <array>

class QChart;
class QChartView;
class QPieSeries;

namespace lumo {

class ThemeController;

// The ring's two slice values: active sessions, then devices without one (limited to 0 … 999999).
// A value that is not above 0 becomes 0.1 so that its slice still exists.
[[nodiscard]] std::array<qreal, 2> pieChartValues(int connectedDevices, int activeSessions);

// The share of busy devices as a ring: a hole of radius 80, slices 20 thick, the one under the
// pointer 25. Qt Charts gives every slice of a series one thickness, so a second, thicker ring over
// the first draws only the touched slice (and takes the pointer). The active-sessions slice has the legend's colour (activeColour()).
class SessionPieChart final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kHoleRadius = 80;
    static constexpr qreal kSliceWidth = 20;
    static constexpr qreal kTouchedSliceWidth = 25;

    explicit SessionPieChart(const ThemeController &theme, QWidget *parent = nullptr);

    void setCounters(int connectedDevices, int activeSessions);
    [[nodiscard]] int touchedIndex() const { return m_touchedIndex; }
    [[nodiscard]] QPieSeries *series() const { return m_series; }
    // The same slices, 25 thick; only the touched one is drawn.
    [[nodiscard]] QPieSeries *touchedSeries() const { return m_touched; }
    [[nodiscard]] QChartView *chartView() const { return m_view; }
    [[nodiscard]] QColor activeColour() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setTouchedIndex(int index);
    void applyStyle();
    void applySizes();

    const ThemeController &m_theme;
    QChartView *m_view = nullptr;
    QChart *m_chart = nullptr;
    QPieSeries *m_series = nullptr;
    QPieSeries *m_touched = nullptr;
    int m_touchedIndex = -1;
};

} // namespace lumo
