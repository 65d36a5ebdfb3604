/*
 * Counts lines per kind within an interval: the first few pass, the rest are only counted, and the
 * next interval's first line reports that count.
 */
#include "core/log_rate_limiter.h"

#include <algorithm>
#include <utility>

namespace lumo {

LogRateLimiter::LogRateLimiter(int burst, std::chrono::milliseconds interval, Clock clock)
    : m_burst(std::max(1, burst)), m_interval(interval), m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] { return std::chrono::steady_clock::now(); };
    }
}

std::optional<QString> LogRateLimiter::admit(const QString &kind, const QString &line)
{
    const auto now = m_clock();
    const auto found = m_kinds.find(kind);
    if (found == m_kinds.end()) {
        m_kinds.insert(kind, KindState{now, 1, 0});
        return line;
    }
    KindState &state = *found;
    // With a burst of 20, 50 quick lines pass 20 and hold back 30. The first line after the
    // interval reports those 30 and is itself number 1 of the new burst.
    if (now - state.intervalStart >= m_interval) {
        const qint64 heldBack = std::exchange(state.heldBack, 0);
        state = KindState{now, 1, 0};
        if (heldBack > 0) {
            return line + QStringLiteral(" (%1 more like this not logged)").arg(heldBack);
        }
        return line;
    }
    if (state.logged < m_burst) {
        ++state.logged;
        return line;
    }
    ++state.heldBack;
    return std::nullopt;
}

} // namespace lumo
