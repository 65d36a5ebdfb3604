/*
 * Keeps the latest dashboard counters with a short history, cuts that history into chart points
 * and runs the timed loads. Each timer tick starts a load, and a successful reply goes through
 * apply(), which announces it with changed().
 */
#include "portal/dashboard_store.h"

#include "core/async.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace lumo {

Q_LOGGING_CATEGORY(lcDashboard, "lumo.portal.dashboard")

DashboardStore::DashboardStore(std::shared_ptr<DashboardApi> api, QObject *parent)
    : QObject(parent), m_api(std::move(api))
{
}

QCoro::Task<> DashboardStore::loadDashboardStats()
{
    // Taken before the wait, because the store may be destroyed meanwhile; no member may be
    // touched before the check below.
    const auto alive = m_liveness.token();
    auto fetch = m_api->fetchDashboardStats();
    const std::optional<DashboardStats> stats = co_await std::move(fetch);
    if (!alive) {
        co_return;
    }
    if (!stats) {
        qCInfo(lcDashboard) << "[Dashboard] load failed; keeping the last values";
        co_return;
    }
    apply(*stats);
}

void DashboardStore::apply(DashboardStats stats)
{
    m_stats = stats;
    m_history.append(stats.activeSessions);
    while (m_history.size() > kHistoryLimit) {
        m_history.removeFirst();
    }
    // Emitted last, so listeners see the new counters together with the trimmed history.
    Q_EMIT changed();
}

QList<QPointF> seriesForRange(const QList<int> &history, int rangeIndex)
{
    if (history.isEmpty()) {
        return {QPointF(0, 0)};
    }
    // The last range is left out here because the fallback uses the same entry: index 4 and an
    // unknown index both want 12 points.
    const bool known = rangeIndex >= 0 && rangeIndex < static_cast<int>(kDashboardRanges.size()) - 1;
    const int wanted =
        known ? kDashboardRanges[static_cast<std::size_t>(rangeIndex)].points : kDashboardRanges.back().points;
    const auto taken = std::min<qsizetype>(wanted, history.size());
    QList<QPointF> points;
    points.reserve(taken);
    for (qsizetype i = 0; i < taken; ++i) {
        // With 10 readings and 8 wanted, history[2] to history[9] land on x 0 to 7.
        points.append(QPointF(static_cast<qreal>(i), static_cast<qreal>(history[history.size() - taken + i])));
    }
    return points;
}

DashboardPageState::DashboardPageState(std::shared_ptr<DashboardStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_timer(new QTimer(this))
{
    m_timer->setInterval(kRefreshIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &DashboardPageState::startLoad);
}

DashboardPageState::~DashboardPageState()
{
    disposeDashboardPage();
}

bool DashboardPageState::isRefreshing() const
{
    return m_timer->isActive();
}

void DashboardPageState::initDashboardPage()
{
    if (!m_store) {
        return;
    }
    startLoad();
    m_timer->start();
}

void DashboardPageState::disposeDashboardPage()
{
    m_timer->stop();
}

// The store is passed as a parameter, which the coroutine frame keeps; a capture would die with
// the temporary lambda.
void DashboardPageState::startLoad()
{
    // The task holds the store, so a load that outlives the page still lands in it.
    spawn(
        [](std::shared_ptr<DashboardStore> store) -> QCoro::Task<> { co_await store->loadDashboardStats(); }(m_store));
}

} // namespace lumo
