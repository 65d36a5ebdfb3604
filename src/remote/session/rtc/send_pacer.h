#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace lumo::rtc {

// Spreads bulk data-channel sends over time: a token bucket filled at `bytesPerSecond` that holds at
// most `burstBytes`. webrtcbin has no pacer, so a sender that writes as fast as the channel drains
// puts whole congestion windows on the wire at once, and the picture's packets queue behind them.
// Only arithmetic on the times it is given; the caller waits. Not thread-safe.
class SendPacer final {
public:
    using Clock = std::chrono::steady_clock;

    // Both are clamped to at least 1.
    SendPacer(qint64 bytesPerSecond, qint64 burstBytes);

    // How long to wait from `now` before `bytes` may go; zero when they may go now. A message larger
    // than the burst waits for a full bucket, never forever.
    [[nodiscard]] std::chrono::microseconds delayFor(qint64 bytes, Clock::time_point now) const;
    // `bytes` went out at `now` (also when sent without waiting).
    void sent(qint64 bytes, Clock::time_point now);
    // A new rate from `now` on; what the bucket holds (or owes) is kept, up to the new burst.
    void setRate(qint64 bytesPerSecond, qint64 burstBytes, Clock::time_point now);

private:
    [[nodiscard]] double tokensAt(Clock::time_point now) const;

    double m_bytesPerSecond;
    double m_burstBytes;
    // Starts full: the first burst goes at once.
    double m_tokens;
    std::optional<Clock::time_point> m_filledAt;
};

} // namespace lumo::rtc
