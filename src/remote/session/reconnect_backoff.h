#pragma once

#include <chrono>
#include <optional>

namespace lumo {

// When the next reconnect attempt may start: the first delay, doubled after every attempt up to a
// ceiling, and no attempt at all once the bound is reached (0 attempts = no bound). A success
// starts the series again. Shared by both session sides; a test shortens it with a smaller first
// delay and ceiling.
class ReconnectBackoff final {
public:
    ReconnectBackoff(std::chrono::milliseconds firstDelay, std::chrono::milliseconds maxDelay, int maxAttempts)
        : m_firstDelay(firstDelay), m_maxDelay(maxDelay), m_maxAttempts(maxAttempts)
    {
    }

    // The wait before the next attempt, counting it; empty once the attempts are used up.
    [[nodiscard]] std::optional<std::chrono::milliseconds> nextDelay();
    // The delay of attempt `attempt` (0-based) without counting it.
    [[nodiscard]] std::chrono::milliseconds delayOf(int attempt) const;
    void reset() { m_attempts = 0; }
    [[nodiscard]] int attempts() const { return m_attempts; }
    [[nodiscard]] bool exhausted() const { return m_maxAttempts > 0 && m_attempts >= m_maxAttempts; }

    void setDelays(std::chrono::milliseconds firstDelay, std::chrono::milliseconds maxDelay)
    {
        m_firstDelay = firstDelay;
        m_maxDelay = maxDelay;
    }

private:
    std::chrono::milliseconds m_firstDelay;
    std::chrono::milliseconds m_maxDelay;
    int m_maxAttempts = 0;
    int m_attempts = 0;
};

} // namespace lumo
