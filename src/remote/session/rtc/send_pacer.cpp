#include "remote/session/rtc/send_pacer.h"

#include <algorithm>
#include <cmath>

namespace lumo::rtc {

SendPacer::SendPacer(qint64 bytesPerSecond, qint64 burstBytes)
    : m_bytesPerSecond(double(std::max<qint64>(bytesPerSecond, 1))),
      m_burstBytes(double(std::max<qint64>(burstBytes, 1))), m_tokens(m_burstBytes)
{
}

double SendPacer::tokensAt(Clock::time_point now) const
{
    if (!m_filledAt || now <= *m_filledAt) {
        return m_tokens;
    }
    const double seconds = std::chrono::duration<double>(now - *m_filledAt).count();
    // Credit from an idle spell is capped at the burst: a pause never buys a flood afterwards.
    return std::min(m_burstBytes, m_tokens + seconds * m_bytesPerSecond);
}

std::chrono::microseconds SendPacer::delayFor(qint64 bytes, Clock::time_point now) const
{
    // A message over the burst goes once the bucket is full, and leaves it in debt.
    const double needed = std::min(double(std::max<qint64>(bytes, 0)), m_burstBytes);
    const double missing = needed - tokensAt(now);
    if (missing <= 0) {
        return std::chrono::microseconds(0);
    }
    return std::chrono::microseconds(qint64(std::ceil(missing * 1e6 / m_bytesPerSecond)));
}

void SendPacer::sent(qint64 bytes, Clock::time_point now)
{
    m_tokens = tokensAt(now) - double(std::max<qint64>(bytes, 0));
    if (!m_filledAt || now > *m_filledAt) {
        m_filledAt = now;
    }
}

void SendPacer::setRate(qint64 bytesPerSecond, qint64 burstBytes, Clock::time_point now)
{
    m_tokens = tokensAt(now);
    if (!m_filledAt || now > *m_filledAt) {
        m_filledAt = now;
    }
    m_bytesPerSecond = double(std::max<qint64>(bytesPerSecond, 1));
    m_burstBytes = double(std::max<qint64>(burstBytes, 1));
    m_tokens = std::min(m_tokens, m_burstBytes);
}

} // namespace lumo::rtc
