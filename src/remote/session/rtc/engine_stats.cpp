/*
 * Turns fields of GStreamer statistics structures into checked numbers. Single values go through a
 * conversion to double that rejects what isn't finite, and counts build on it with a range.
 * Transport feedback is read with typed getters instead and is given only when its rates and loss
 * are all present; just the delay may be missing.
 */
#include "remote/session/rtc/engine_stats.h"

#include "remote/session/rtc/rtc_types.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::rtc {

std::optional<double> numberOf(const GstStructure *structure, const char *field)
{
    const GValue *value = gst_structure_get_value(structure, field);
    if (!value) {
        return std::nullopt;
    }
    GValue asDouble = G_VALUE_INIT;
    g_value_init(&asDouble, G_TYPE_DOUBLE);
    std::optional<double> result;
    if (g_value_type_transformable(G_VALUE_TYPE(value), G_TYPE_DOUBLE) && g_value_transform(value, &asDouble)) {
        const double number = g_value_get_double(&asDouble);
        // NaN and infinity count as missing, so callers can compare and clamp the result.
        if (std::isfinite(number)) {
            result = number;
        }
    }
    g_value_unset(&asDouble);
    return result;
}

qint64 countOf(const GstStructure *structure, const char *field)
{
    // The cap of a quarter of the range lets four such counts be added without overflow.
    return clampToRange(numberOf(structure, field).value_or(0), 0, std::numeric_limits<qint64>::max() / 4, 0);
}

// The sender's RTP session sums each transport-wide feedback over its last ~300 ms of sending. Its
// average delay change per packet, times the window's packets (taken as ~1,200 bytes each), is how
// much the one-way delay grew over the window.
std::optional<RateController::TransportFeedback> transportFeedbackFrom(const GstStructure *stats)
{
    constexpr double kWindowSeconds = 0.3;
    constexpr double kPacketBits = 1200 * 8;
    guint sent = 0;
    guint received = 0;
    gdouble lossPct = 0;
    gint64 delayChangeNs = 0;
    if (stats == nullptr || !gst_structure_get_uint(stats, "bitrate-sent", &sent) ||
        !gst_structure_get_uint(stats, "bitrate-recv", &received) ||
        !gst_structure_get_double(stats, "packet-loss-pct", &lossPct) || sent == 0) {
        return std::nullopt;
    }
    double growthMs = 0;
    // Without a usable delay the growth stays 0 and the feedback is still returned.
    if (gst_structure_get_int64(stats, "avg-delta-of-delta", &delayChangeNs) && delayChangeNs != GST_CLOCK_STIME_NONE) {
        // At 3,200,000 bit/s the window holds 960,000 bits, or 100 packets; a change of 50,000 ns
        // (0.05 ms) per packet then gives 5 ms of growth. Very low rates count as one packet.
        const double packets = std::max(1.0, double(sent) * kWindowSeconds / kPacketBits);
        growthMs = std::clamp(double(delayChangeNs) / 1e6, -1000.0, 1000.0) * packets;
    }
    // Loss turns from percent into a fraction: 2.5 becomes 0.025.
    return RateController::TransportFeedback{RateController::Clock::now(), double(sent), double(received),
                                             std::clamp(lossPct / 100.0, 0.0, 1.0), growthMs};
}

} // namespace lumo::rtc
