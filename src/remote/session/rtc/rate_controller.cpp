#include "remote/session/rtc/rate_controller.h"

#include <algorithm>
#include <cmath>

namespace lumo::rtc {

namespace {

// Queue growth over one feedback window (~300 ms) that means the path is full; with this much the
// queue grows so fast that what got through is what the path carries.
constexpr double kOveruseDelayMs = 10.0;
constexpr double kFloodDelayMs = 100.0;
constexpr double kHeavyLoss = 0.10;
constexpr double kHeldBackShare = 0.9;
constexpr double kLightLoss = 0.02;
// How fast the recent loss follows each window's.
constexpr double kLossMemorySeconds = 1.0;
// Less received than sent for this long is a queue that grows, not a burst still on its way.
constexpr std::chrono::milliseconds kHeldBackPersistence{150};
// Feedback further apart than this starts the count again.
constexpr std::chrono::milliseconds kFeedbackGap{1000};
// After a cut the rate settles below what got through, so the queue drains.
constexpr double kCutShare = 0.85;
// One congestion episode is reported by several overlapping windows, and the encoder needs a few
// frames to follow a cut: cut once for it.
constexpr std::chrono::milliseconds kCutHold{800};
// A single window may get little through for a moment (a keyframe, a resize, loss alone): such a
// cut at most halves the rate. A queue that keeps growing shows what the path carries: cut to it.
constexpr double kDeepestCut = 0.5;
constexpr double kDeepestPersistentCut = 0.05;
// Growth per second: fast until the path first shows its limit (from the moderate start a busy
// picture reaches a fast link's rate in about five seconds, and meets a slower link's limit within
// the first seconds); back up to a known limit's margin quickly (where the limit
// lies is known); after a cut for loss alone as a standard sender; above a
// limit that is old, additively, this share of the rate per second (at least kMinStepBps).
constexpr double kStartGrowth = 1.5;
constexpr double kGrowthBelowLimit = 1.3;
constexpr double kGrowth = 1.08;
constexpr double kNearCutStep = 0.03;
constexpr double kMinStepBps = 50'000;
// Below a known limit the rate keeps this share of it (the encoder overshoots its rate by some 10 %
// over a second), and probes above only once the limit is this old: each probe fills the path's
// queue for a moment, which input messages and the picture wait in.
constexpr double kLimitShare = 0.8;
constexpr std::chrono::seconds kLimitMemory{60};
// The pacer's rate over the target: far from a known limit it only spreads a frame over a few
// milliseconds (at twice the target a busy frame waited ~15 ms on a fast link).
constexpr double kPacingFactor = 4.0;
constexpr double kPacingNearLimit = 1.15;
// Receiver reports stand in only while no transport-wide feedback has come for this long.
constexpr std::chrono::milliseconds kFeedbackSilence{2000};
// A sender that uses far less than its target (a still picture) gains no credit for more.
constexpr double kAppLimitedShare = 1.5;
constexpr int kLowestFramerate = 5;

} // namespace

RateController::RateController(qint64 startBps, qint64 floorBps, qint64 ceilingBps)
    : m_floor(std::max<qint64>(floorBps, 1)), m_ceiling(std::max(ceilingBps, m_floor)),
      m_start(std::clamp(startBps, m_floor, m_ceiling)), m_target(m_start)
{
}

void RateController::setBounds(qint64 floorBps, qint64 ceilingBps)
{
    m_floor = std::max<qint64>(floorBps, 1);
    m_ceiling = std::max(ceilingBps, m_floor);
    m_start = std::clamp(m_start, m_floor, m_ceiling);
    m_target = std::clamp(m_target, m_floor, m_ceiling);
}

qint64 RateController::clampRate(double bps) const
{
    if (!std::isfinite(bps)) {
        return m_target;
    }
    return std::clamp(static_cast<qint64>(std::clamp(bps, 0.0, 1e12)), m_floor, m_ceiling);
}

double RateController::elapsedSeconds(Clock::time_point at) const
{
    if (!m_lastUpdateAt || at <= *m_lastUpdateAt) {
        return 0;
    }
    // A long gap (no reports at all) buys no more than one second of growth.
    return std::min(std::chrono::duration<double>(at - *m_lastUpdateAt).count(), 1.0);
}

bool RateController::knowsLimit(Clock::time_point at) const
{
    return m_limitBps && m_limitAt && at - *m_limitAt < kLimitMemory;
}

qint64 RateController::pacingBps() const
{
    const bool nearLimit = m_lastUpdateAt && knowsLimit(*m_lastUpdateAt);
    return qint64(double(m_target) * (nearLimit ? kPacingNearLimit : kPacingFactor));
}

void RateController::decreaseTo(double bps, double deepestShare, Clock::time_point at)
{
    // A deep cut goes to an absolute level (what got through), so it may follow a shallow one at once.
    const bool deep = deepestShare < kDeepestCut;
    if ((m_lastCutAt && at - *m_lastCutAt < kCutHold && !deep) ||
        (deep && double(m_target) <= std::max(bps, double(m_floor)))) {
        return;
    }
    const qint64 next = std::min(m_target, clampRate(std::max(bps, deepestShare * double(m_target))));
    m_lastCutFrom = double(m_target);
    m_lastCutAt = at;
    m_target = next;
}

void RateController::increase(Clock::time_point at, double receivedBps)
{
    const double seconds = elapsedSeconds(at);
    if (seconds <= 0) {
        return;
    }
    if (receivedBps > 0 && double(m_target) >= std::max(kAppLimitedShare * receivedBps, double(m_start))) {
        return;
    }
    double next = double(m_target);
    if (m_limitBps) {
        const double highest = kLimitShare * *m_limitBps;
        if (next < highest) {
            next = std::min(highest, next * std::pow(kGrowthBelowLimit, seconds));
        } else if (knowsLimit(at)) {
            return;
        } else {
            next += std::max(kMinStepBps, kNearCutStep * next) * seconds;
        }
    } else if (!m_lastCutFrom) {
        next *= std::pow(kStartGrowth, seconds);
    } else if (next >= 0.8 * *m_lastCutFrom && next <= 1.1 * *m_lastCutFrom) {
        next += std::max(kMinStepBps, kNearCutStep * next) * seconds;
    } else {
        next *= std::pow(kGrowth, seconds);
    }
    m_target = clampRate(next);
}

qint64 RateController::onTransportFeedback(const TransportFeedback &feedback)
{
    const double loss = std::isfinite(feedback.lossFraction) ? std::clamp(feedback.lossFraction, 0.0, 1.0) : 0.0;
    const double received = std::isfinite(feedback.receivedBps) ? std::max(feedback.receivedBps, 0.0) : 0.0;
    const double growth = std::isfinite(feedback.delayGrowthMs) ? feedback.delayGrowthMs : 0.0;
    const double sent = std::isfinite(feedback.sentBps) ? std::max(feedback.sentBps, 0.0) : 0.0;
    const bool heldBack = received < kHeldBackShare * sent;
    if (!m_recentLoss || !m_lastFeedbackAt || feedback.at - *m_lastFeedbackAt > kFeedbackGap) {
        m_recentLoss = loss;
    } else {
        const double seconds = std::chrono::duration<double>(feedback.at - *m_lastFeedbackAt).count();
        const double weight = 1.0 - std::exp(-std::max(seconds, 0.0) / kLossMemorySeconds);
        *m_recentLoss += weight * (loss - *m_recentLoss);
    }
    if (!heldBack || (m_lastFeedbackAt && feedback.at - *m_lastFeedbackAt > kFeedbackGap)) {
        m_heldBackSince.reset();
    }
    if (heldBack && !m_heldBackSince) {
        m_heldBackSince = feedback.at;
    }
    // The path holds back part of what was sent, window after window: its queue grows.
    const bool persistent = heldBack && received > 0 && feedback.at - *m_heldBackSince >= kHeldBackPersistence;
    // A growing delay counts only while the path also holds back part of what was sent: alone it is
    // as often a busy receiver (CPU, scheduling) as a full queue.
    const bool queueing = heldBack && growth > kOveruseDelayMs;
    const bool flooded = queueing && growth > kFloodDelayMs && received > 0;
    if (persistent || queueing || loss > kHeavyLoss) {
        // What got through is what the path carries now.
        decreaseTo(kCutShare * received, persistent || flooded ? kDeepestPersistentCut : kDeepestCut, feedback.at);
        if ((persistent || queueing) && received > 0) {
            m_limitBps = received;
            m_limitAt = feedback.at;
        }
    } else if (loss < kLightLoss && *m_recentLoss < kLightLoss && !heldBack) {
        if (m_limitBps && received > *m_limitBps) {
            // The path carried more than its known limit without complaint.
            m_limitBps = received;
        }
        increase(feedback.at, received);
    }
    m_lastUpdateAt = feedback.at;
    m_lastFeedbackAt = feedback.at;
    return m_target;
}

qint64 RateController::onReceiverReport(const ReceiverReport &report)
{
    if (m_lastFeedbackAt && report.at - *m_lastFeedbackAt < kFeedbackSilence) {
        return m_target;
    }
    const double loss = std::isfinite(report.lossFraction) ? std::clamp(report.lossFraction, 0.0, 1.0) : 0.0;
    if (loss > kHeavyLoss) {
        decreaseTo(double(m_target) * (1.0 - 0.5 * loss), kDeepestCut, report.at);
    } else if (loss < kLightLoss) {
        increase(report.at, 0);
    }
    m_lastUpdateAt = report.at;
    return m_target;
}

Degradation degradationFor(qint64 targetBps, qint64 needBps, int maxFramerate, bool mayScale, double currentScaleDownBy)
{
    const int maxFps = std::max(maxFramerate, 1);
    if (needBps <= 0 || targetBps >= needBps) {
        return {maxFps, 1.0};
    }
    const double ratio = std::max(double(targetBps), 0.0) / double(needBps);
    const int lowestFps = std::min(maxFps, kLowestFramerate);
    const auto fpsFor = [&](double share, int highest) {
        return std::clamp(static_cast<int>(std::lround(maxFps * share)), lowestFps, highest);
    };
    if (!mayScale) {
        return {fpsFor(ratio, maxFps), 1.0};
    }
    // Frame rate first, down to half; below that the picture shrinks and the frame rate stays at most half.
    const int halfFps = std::max(lowestFps, (maxFps + 1) / 2);
    const double halfShare = double(halfFps) / maxFps;
    // Going back up a step needs a margin over the rate that made it go down.
    constexpr double kUpMargin = 1.25;
    const double current = std::isfinite(currentScaleDownBy) ? currentScaleDownBy : 1.0;
    const double fullThreshold = halfShare * (current > 1.0 ? kUpMargin : 1.0);
    if (ratio >= fullThreshold) {
        return {fpsFor(ratio, maxFps), 1.0};
    }
    const double oneAndHalfPixels = 1.0 / (1.5 * 1.5);
    const double midThreshold = halfShare * oneAndHalfPixels * (current > 1.5 ? kUpMargin : 1.0);
    const double scale = ratio >= midThreshold ? 1.5 : 2.0;
    const double pixels = 1.0 / (scale * scale);
    return {fpsFor(ratio / pixels, halfFps), scale};
}

} // namespace lumo::rtc
