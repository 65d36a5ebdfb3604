#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace lumo {

class DashboardPageState;
class DashboardStore;
class SessionLineChart;
class SessionPieChart;
class ThemeController;

// Where the dashboard's buttons lead; the shell fills them in.
struct DashboardActions {
    std::function<void()> openHostPage;
    std::function<void()> openViewerWorkspace;
    std::function<void()> onOpenDevices;
};

// The signed-in dashboard: the two counters, the active-session history as a line chart with a
// range choice, the busy devices as a ring, and the buttons to a new host session, the viewer
// workspace and the devices page. It refreshes the store while it lives (DashboardPageState) and
// redraws on every reading.
class DashboardPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTwoColumnsFrom = 1180;

    DashboardPage(const ThemeController &theme, std::shared_ptr<DashboardStore> store, DashboardActions actions,
                  QWidget *parent = nullptr);
    ~DashboardPage() override;

    [[nodiscard]] int rangeIndex() const { return m_rangeIndex; }
    void setRangeIndex(int index);
    [[nodiscard]] bool isTwoColumns() const { return m_twoColumns; }
    // The chart of the current key (the card replaces it when the key changes).
    [[nodiscard]] SessionLineChart *lineChart() const;
    [[nodiscard]] SessionPieChart *pieChart() const { return m_pieChart; }
    [[nodiscard]] const DashboardPageState &state() const { return *m_state; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeaderPanel();
    QWidget *buildStatsCard();
    QWidget *buildOverviewPanel();
    void applyLayout();
    void applyStyle();
    void refresh();
    void refreshChart();

    const ThemeController &m_theme;
    std::shared_ptr<DashboardStore> m_store;
    DashboardActions m_actions;
    DashboardPageState *m_state = nullptr;
    int m_rangeIndex = 0;
    bool m_twoColumns = false;

    QBoxLayout *m_columns = nullptr;
    QWidget *m_left = nullptr;
    QWidget *m_right = nullptr;
    QList<QWidget *> m_cards;
    QLabel *m_devicesValue = nullptr;
    QLabel *m_sessionsValue = nullptr;
    QLabel *m_summaryCount = nullptr;
    QLabel *m_summaryStatus = nullptr;
    QList<QPushButton *> m_rangeChips;
    QStackedLayout *m_chartSlot = nullptr;
    QPointer<SessionLineChart> m_lineChart;
    SessionPieChart *m_pieChart = nullptr;
    QLabel *m_overviewSessions = nullptr;
    QLabel *m_ringDevices = nullptr;
    QLabel *m_legendDot = nullptr;
    QLabel *m_rowSessions = nullptr;
};

} // namespace lumo
