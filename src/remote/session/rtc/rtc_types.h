#pragma once

#include "core/json.h"

#include <QList>
#include <QLoggingCategory>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace lumo::rtc {

Q_DECLARE_LOGGING_CATEGORY(lcRtc)

// Every engine failure; the text is readable and never carries credentials or the ICE configuration.
class RtcError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit RtcError(const QString &message);
};

struct IceServer {
    QStringList urls;
    QString username;
    QString credential;
};

// webrtcbin's form of a configuration: one STUN server and any number of TURN servers.
struct IceServerUris {
    QString stunServer;
    QStringList turnServers;
};

struct RtcConfiguration {
    QList<IceServer> iceServers;
    // Gathers and uses relay candidates only (a standard configuration's "relay" transport policy).
    bool relayOnly = false;

    // The {"iceServers": [...]} object of the session API; "urls" is a text or a list of texts.
    // Anything else is skipped, never thrown on.
    [[nodiscard]] static RtcConfiguration fromJson(const Json &config);
    // "stun:host:port" becomes "stun://host:port"; "turn:" / "turns:" URLs become
    // "turn(s)://user:credential@host:port" with both parts percent-encoded; a TURN URL's
    // "?transport=udp|tcp" is kept. Unknown schemes and transports and URLs without a host are
    // dropped; only the first STUN server is used (webrtcbin takes one).
    [[nodiscard]] IceServerUris toWebrtcbinUris() const;
};

enum class IceConnectionState { newState, checking, connected, completed, failed, disconnected, closed };
enum class PeerConnectionState { newState, connecting, connected, disconnected, failed, closed };
enum class DataChannelState { connecting, open, closing, closed };

[[nodiscard]] QString stateName(IceConnectionState state);
[[nodiscard]] QString stateName(PeerConnectionState state);
[[nodiscard]] QString stateName(DataChannelState state);

struct SessionDescription {
    QString type; // "offer" or "answer"
    QString sdp;
};

struct IceCandidateInit {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

struct DataChannelInit {
    bool ordered = true;
    std::optional<int> maxRetransmits;
    QString protocol = QStringLiteral("sctp");
    bool negotiated = false;
    std::optional<int> id;
};

struct RtpEncodingParameters {
    bool active = true;
    std::optional<qint64> maxBitrate; // bit/s
    std::optional<qint64> minBitrate; // bit/s
    std::optional<double> maxFramerate;
    double scaleResolutionDownBy = 1.0;
    QString priority = QStringLiteral("low");
    int numTemporalLayers = 1;
};

struct RtpSendParameters {
    QList<RtpEncodingParameters> encodings;
    QString degradationPreference;
};

enum class VideoCodec { automatic, h264, vp8 };

// Where the outgoing picture comes from. With an empty launch line the sender takes frames from
// VideoSender::pushFrame (an appsrc); otherwise the launch line is a source fragment such as
// "videotestsrc is-live=true pattern=ball" or "ximagesrc use-damage=false xid=...".
struct VideoSourceSpec {
    QString launch;
    QSize size{1280, 720}; // the source's picture size; the scaler divides it by scaleResolutionDownBy
    int framerate = 30;
    VideoCodec codec = VideoCodec::automatic;
};

struct RtcStats {
    qint64 bytesSent = 0;
    qint64 packetsSent = 0;
    qint64 bytesReceived = 0;
    qint64 packetsReceived = 0;
    qint64 packetsLost = 0; // as the remote reports it for what we send
    qint64 packetsRepaired = 0; // received lost packets that a retransmission filled in
    qint64 nacksSent = 0; // retransmission requests for what we receive
    qint64 keyFrameRequestsSent = 0; // PLI and FIR for what we receive
    qint64 nacksReceived = 0; // the peer's retransmission requests for what we send
    qint64 retransmissionsSent = 0; // packets resent on the RTX stream
    qint64 keyFrameRequestsReceived = 0; // the peer's PLI and FIR for what we send
    qint64 pictureLossRequestsReceived = 0; // of those, PLI
    qint64 framesEncoded = 0;
    qint64 framesDecoded = 0;
    std::optional<double> roundTripTimeSeconds;
    std::optional<double> fractionLost; // 0..1, from the remote's receiver reports
};

// Clamps a real before it becomes an integer: NaN gives the fallback, infinities the bounds.
[[nodiscard]] qint64 clampToRange(double value, qint64 min, qint64 max, qint64 fallback);

// Even output size of `source` divided by `scale` (scale clamped to 1..16), never below 2x2.
[[nodiscard]] QSize scaledEvenSize(QSize source, double scale);

} // namespace lumo::rtc
