#pragma once

#include "core/async.h"
#include "portal/dashboard_api.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <memory>

class QTimer;

namespace lumo {

// The dashboard's counters and the active-session counts of the last successful loads. One per
// process (the service locator shares it), so the history survives leaving the page. GUI thread only.
class DashboardStore final : public QObject {
    Q_OBJECT

public:
    static constexpr int kHistoryLimit = 12;

    explicit DashboardStore(std::shared_ptr<DashboardApi> api, QObject *parent = nullptr);

    [[nodiscard]] int connectedDevices() const { return m_stats.connectedDevices; }
    [[nodiscard]] int activeSessions() const { return m_stats.activeSessions; }
    // Oldest first, never more than kHistoryLimit.
    [[nodiscard]] const QList<int> &activeSessionsHistory() const { return m_history; }

    // A failed load (no reply, an error status, a body that is not an object) keeps every value as
    // it was; a mistyped field throws before anything is applied. Loads are not serialised: each
    // reply is applied when it arrives.
    QCoro::Task<> loadDashboardStats();

Q_SIGNALS:
    // Once per applied reading, counters and history together.
    void changed();

private:
    void apply(DashboardStats stats);

    std::shared_ptr<DashboardApi> m_api;
    DashboardStats m_stats;
    QList<int> m_history;
    Liveness m_liveness;
};

// The statistics card's ranges: a label and how many of the latest readings it draws. The labels
// name no time span.
struct DashboardRange {
    const char *label;
    int points;
};
inline constexpr std::array<DashboardRange, 5> kDashboardRanges{{
    {"1D", 4},
    {"1W", 6},
    {"1M", 8},
    {"1Y", 10},
    {"MAX", 12},
}};
inline constexpr int kDefaultDashboardRange = 2;

// The chart points of the latest readings for a range: x counts from 0, y is the reading. An empty
// history gives the single point (0, 0); an unknown range index draws up to 12.
[[nodiscard]] QList<QPointF> seriesForRange(const QList<int> &history, int rangeIndex);

// The page's refresh cycle: a load at once and one every 30 s while it lives. A load in flight when
// it goes still applies its reply to the store.
class DashboardPageState final : public QObject {
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = 30'000;

    explicit DashboardPageState(std::shared_ptr<DashboardStore> store, QObject *parent = nullptr);
    ~DashboardPageState() override;

    [[nodiscard]] const std::shared_ptr<DashboardStore> &store() const { return m_store; }
    [[nodiscard]] bool isRefreshing() const;

    void initDashboardPage();
    void disposeDashboardPage();

private:
    void startLoad();

    std::shared_ptr<DashboardStore> m_store;
    QTimer *m_timer = nullptr;
};

} // namespace lumo
