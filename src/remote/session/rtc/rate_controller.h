#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

namespace lumo::rtc {

// Estimates what the path to the viewer carries from what the viewer reports, since webrtcbin has
// no congestion control of its own. Transport-wide feedback (a few times a second) is the main
// input. A full queue on the path shows as more sent than received, window after window (the
// delay signal alone is too rough): the rate is cut at once to a share of what got through, which
// is remembered as the path's limit. The rate then stays a margin below that limit, so the path's
// queue stays short for the input channels that share it, and only probes above it once the limit
// is old. Receiver reports' loss are the fallback while no such feedback comes (a peer that
// doesn't send it).
// Only arithmetic on the times it is given. Not thread-safe.
class RateController final {
public:
    using Clock = std::chrono::steady_clock;

    // One transport-wide feedback, summed over the sender's last window.
    struct TransportFeedback {
        Clock::time_point at;
        double sentBps = 0;
        double receivedBps = 0;
        double lossFraction = 0; // 0..1
        double delayGrowthMs = 0; // how much the one-way delay grew over the window
    };
    // The loss of one new receiver report (not one seen before).
    struct ReceiverReport {
        Clock::time_point at;
        double lossFraction = 0; // 0..1
    };

    // `start` is clamped into floor..ceiling; the ceiling is at least the floor.
    RateController(qint64 startBps, qint64 floorBps, qint64 ceilingBps);

    [[nodiscard]] qint64 targetBps() const { return m_target; }
    // How fast the pacer lets packets onto the path (bit/s): close to the target while the path's
    // limit is known, so a burst (a keyframe, a busy frame) doesn't fill the path's queue; with room
    // to spare while it isn't, so frames don't wait for nothing.
    [[nodiscard]] qint64 pacingBps() const;
    [[nodiscard]] qint64 floorBps() const { return m_floor; }
    [[nodiscard]] qint64 ceilingBps() const { return m_ceiling; }
    // New bounds keep the estimate (clamped into them): new settings are no reason to flood a slow path.
    void setBounds(qint64 floorBps, qint64 ceilingBps);

    // Each returns the new target.
    qint64 onTransportFeedback(const TransportFeedback &feedback);
    qint64 onReceiverReport(const ReceiverReport &report);

private:
    void decreaseTo(double bps, double deepestShare, Clock::time_point at);
    [[nodiscard]] bool knowsLimit(Clock::time_point at) const;
    void increase(Clock::time_point at, double receivedBps);
    [[nodiscard]] double elapsedSeconds(Clock::time_point at) const;
    [[nodiscard]] qint64 clampRate(double bps) const;

    qint64 m_floor;
    qint64 m_ceiling;
    qint64 m_start;
    qint64 m_target;
    // The rate just before the last cut: growth slows down near it.
    std::optional<double> m_lastCutFrom;
    std::optional<Clock::time_point> m_lastCutAt;
    // What got through when the path last overflowed, and when.
    std::optional<double> m_limitBps;
    std::optional<Clock::time_point> m_limitAt;
    // Since when every feedback has shown less received than sent.
    std::optional<Clock::time_point> m_heldBackSince;
    std::optional<Clock::time_point> m_lastUpdateAt;
    std::optional<Clock::time_point> m_lastFeedbackAt;
    // Loss over the last second or so: one feedback window counts too few packets to tell 1 % from 3 %.
    std::optional<double> m_recentLoss;
};

// What the sender runs with when the estimate is below the rate its picture needs: the frame rate
// goes down first (each frame keeps its share of bits, so text stays sharp), then, where the
// resolution may change, the picture is scaled down by one or two steps.
struct Degradation {
    int framerate = 30;
    double scaleDownBy = 1.0; // on top of the configured scale
    bool operator==(const Degradation &) const = default;
};

// `needBps` is the rate the full picture needs (the sender's minimum bitrate). `current` keeps a
// scale step until the rate clearly allows the next one up, so the picture doesn't flip between
// sizes (each size change costs a keyframe).
[[nodiscard]] Degradation degradationFor(qint64 targetBps, qint64 needBps, int maxFramerate, bool mayScale,
                                         double currentScaleDownBy);

} // namespace lumo::rtc
