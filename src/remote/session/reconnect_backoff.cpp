#include "remote/session/reconnect_backoff.h"

#include <algorithm>

namespace lumo {

std::optional<std::chrono::milliseconds> ReconnectBackoff::nextDelay()
{
    if (exhausted()) {
        return std::nullopt;
    }
    return delayOf(m_attempts++);
}

std::chrono::milliseconds ReconnectBackoff::delayOf(int attempt) const
{
    const auto first = std::max(m_firstDelay, std::chrono::milliseconds(0));
    const auto ceiling = std::max(m_maxDelay, first);
    auto delay = first;
    // Doubling stops at the ceiling, so a long series can't overflow.
    for (int i = 0; i < attempt && delay < ceiling; ++i) {
        delay = std::min(delay * 2, ceiling);
    }
    return std::min(delay, ceiling);
}

} // namespace lumo
