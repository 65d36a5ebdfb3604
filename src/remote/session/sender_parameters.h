#pragma once

#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

namespace lumo {

namespace rtc {
class PeerConnection;
} // namespace rtc

// One video encoding as the engine's sender takes it (bits per second, frames per second).
struct SenderEncodingValues {
    qint64 maxBitrate = 0;
    qint64 minBitrate = 0;
    double maxFramerate = 0;
    double scaleResolutionDownBy = 1.0;
    QString priority;

    friend bool operator==(const SenderEncodingValues &, const SenderEncodingValues &) = default;
};

struct SenderParameterValues {
    SenderEncodingValues encoding;
    QString degradationPreference;

    friend bool operator==(const SenderParameterValues &, const SenderParameterValues &) = default;
};

// The video sender's parameters for the host's session values. The bitrate follows audioQuality
// ("low" 4 Mbit/s, "medium" 10 Mbit/s, any other text 20 Mbit/s; the minimum a sixth of that, at
// least 512 kbit/s); adaptive quality trades resolution for frame rate, otherwise the resolution is
// held. A resolutionScale that isn't positive (or NaN) sends full resolution.
[[nodiscard]] SenderParameterValues senderParametersFor(int targetFps, double resolutionScale, bool adaptiveQuality,
                                                        const QString &audioQuality);

// Sets `values` on every video sender of `peer`, one after the other; a peer or sender that goes
// meanwhile is skipped. Throws what the engine throws: the sender keeps what it had then.
QCoro::Task<> applySenderParameters(QPointer<rtc::PeerConnection> peer, SenderParameterValues values);

} // namespace lumo
