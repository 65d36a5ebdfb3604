#include "remote/session/sender_parameters.h"

#include <algorithm>

namespace lumo {

namespace {

constexpr qint64 kMinBitrateFloor = 512'000;

qint64 maxBitrateFor(const QString &audioQuality)
{
    if (audioQuality == QLatin1StringView("low")) {
        return 4'000'000;
    }
    if (audioQuality == QLatin1StringView("medium")) {
        return 10'000'000;
    }
    return 20'000'000;
}

} // namespace

SenderParameterValues senderParametersFor(int targetFps, double resolutionScale, bool adaptiveQuality,
                                          const QString &audioQuality)
{
    SenderParameterValues values;
    SenderEncodingValues &encoding = values.encoding;
    encoding.maxBitrate = maxBitrateFor(audioQuality);
    encoding.minBitrate = std::clamp(encoding.maxBitrate / 6, kMinBitrateFloor, encoding.maxBitrate);
    encoding.maxFramerate = targetFps;
    // NaN fails `> 0` as well; 1 / NaN would pass std::clamp unchanged.
    encoding.scaleResolutionDownBy = resolutionScale > 0 ? std::clamp(1.0 / resolutionScale, 1.0, 2.5) : 1.0;
    encoding.priority = adaptiveQuality ? QStringLiteral("medium") : QStringLiteral("high");
    values.degradationPreference = adaptiveQuality ? QStringLiteral("balanced") : QStringLiteral("maintain-resolution");
    return values;
}

} // namespace lumo
