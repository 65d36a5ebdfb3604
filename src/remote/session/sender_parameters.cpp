/*
 * Turns session values into encoder limits and hands them to a peer connection's video senders.
 * senderParametersFor is a plain calculation: the quality text picks the bitrate range, the frame
 * rate passes through, and the resolution scale is inverted into a divisor, so 0.75 becomes about
 * 1.33 and 0.25 stops at 2.5. applySenderParameters writes the result over each sender's current
 * parameters and waits for one sender before starting the next.
 */
#include "remote/session/sender_parameters.h"

#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/video_sender.h"

#include <algorithm>

namespace lumo {

namespace {

// Must not exceed the smallest ceiling in maxBitrateFor, since std::clamp below needs its lower
// bound at or under its upper one.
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

QCoro::Task<> applySenderParameters(QPointer<rtc::PeerConnection> peer, SenderParameterValues values)
{
    if (peer == nullptr) {
        co_return;
    }
    const QList<rtc::VideoSender *> senders = peer->senders();
    // Other code can run during each co_await and destroy a sender; a QPointer then reads as null
    // where a raw pointer would dangle.
    QList<QPointer<rtc::VideoSender>> guarded(senders.begin(), senders.end());
    for (const QPointer<rtc::VideoSender> &sender : guarded) {
        if (sender.isNull() || sender->trackKind() != QLatin1String("video")) {
            continue;
        }
        rtc::RtpSendParameters parameters = sender->parameters();
        if (parameters.encodings.isEmpty()) {
            parameters.encodings.append(rtc::RtpEncodingParameters{});
        }
        for (rtc::RtpEncodingParameters &encoding : parameters.encodings) {
            encoding.maxBitrate = values.encoding.maxBitrate;
            encoding.minBitrate = values.encoding.minBitrate;
            encoding.maxFramerate = values.encoding.maxFramerate;
            encoding.scaleResolutionDownBy = values.encoding.scaleResolutionDownBy;
            encoding.priority = values.encoding.priority;
        }
        parameters.degradationPreference = values.degradationPreference;
        // An exception here ends the loop, so the senders after this one keep their old
        // parameters.
        co_await sender->setParameters(parameters);
    }
}

} // namespace lumo
