#pragma once

#include "core/async.h"
#include "remote/session/ice_candidate.h"
#include "remote/session/rtc/rtc_types.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <optional>

namespace lumo {

namespace rtc {
class DataChannel;
class PeerConnection;
class RemoteVideoTrack;
} // namespace rtc

// The four data channels of a session, by what they carry.
enum class PeerChannel { inputReliable, inputRealtime, files, clipboard };
inline constexpr int kPeerChannelCount = 4;

// The channel a label names; "input" is an older name of "inputReliable". Empty for unknown labels.
[[nodiscard]] std::optional<PeerChannel> peerChannelForLabel(const QString &label);

// One peer connection of a session, as both sides use it: made from the ICE configuration, its
// data channels bound by role (the host creates them, the viewer binds what the host opened), its
// remote candidates held until the remote description is set, and everything closed together.
// A session makes a new link for every new peer connection, so events of a link that was closed or
// replaced never reach it: close() disconnects them all. GUI thread only.
//
// Files, clipboard and recording attach here: they find their channel with channel(), or follow
// channelOpened / messageReceived / channelClosed.
//
// The host's connected link watches its path: the engine does no consent checks, so a viewer that
// stops answering (stopped process, address gone) would look connected for minutes. Everything the
// viewer's transport delivers counts as a sign of life: RTCP, media, DTLS and the SCTP packets of the
// data channels (acknowledgements and heartbeats too). Two silences are told apart: after a short
// one the viewer can't be holding anything any more (peerSilent), after a long one the path is
// lost (pathLost), and pathRestored follows if the viewer is heard again.
class PeerLink final : public QObject {
    Q_OBJECT

public:
    enum class Side { host, viewer };

    // Both sides send their RTCP reports this often (0.5 to 1.5 times it, as browsers do for
    // video), so that even an idle viewer is heard every 1.5 s at the latest.
    static constexpr std::chrono::milliseconds kReportInterval{1000};
    // No live viewer of ours, nor a browser, is silent this long: what it held down is let go of
    // (a user holding a key or a button still keeps holding it).
    static constexpr std::chrono::milliseconds kInputSilenceLimit{4000};
    // Longer than the longest gap of an engine left at its default report interval (5 s, randomised
    // up to 7.5 s), short enough for a dead path to be shown within 10 s.
    static constexpr std::chrono::milliseconds kLossSilenceLimit{9000};
    static constexpr std::chrono::milliseconds kPathProbeInterval{250};

    // Throws RtcError when the engine can't be set up.
    PeerLink(Side side, const rtc::RtcConfiguration &configuration, QObject *parent = nullptr);
    ~PeerLink() override;

    [[nodiscard]] Side side() const { return m_side; }
    [[nodiscard]] bool isClosed() const { return m_closed; }
    [[nodiscard]] rtc::PeerConnection *peer() const;
    // The channel for `which` once created (host) or handed over (viewer); null before and after close.
    [[nodiscard]] rtc::DataChannel *channel(PeerChannel which) const;
    [[nodiscard]] bool isOpen(PeerChannel which) const;
    // The host's side: creates the four channels in the order the viewer expects, once per link.
    // Throws RtcError.
    void createChannels();
    // Sends at once; false when the channel isn't open (the caller decides whether to queue).
    bool send(PeerChannel which, const QString &text);

    // The remote description. A second one while the first is still being applied, or once one is
    // set, is ignored (false). On success the held candidates are added; false also when the link
    // was closed meanwhile. Throws what the engine throws; the claim is given back then.
    QCoro::Task<bool> applyRemoteDescription(rtc::SessionDescription description);
    [[nodiscard]] bool remoteDescriptionSet() const { return m_remoteDescriptionSet; }
    [[nodiscard]] bool remoteDescriptionPending() const
    {
        return m_remoteDescriptionClaimed && !m_remoteDescriptionSet;
    }
    // Added now, held until the remote description is set, or dropped as a duplicate or over the
    // bound. One unusable candidate costs that path only: it is logged, never thrown.
    QCoro::Task<> addRemoteCandidate(PendingIceCandidate candidate);
    // Candidates held so far belong to an earlier exchange (before the description is set only).
    void forgetHeldCandidates();

    // The remote picture, once the remote description is set (a track that comes during the
    // description's own await is held until then).
    [[nodiscard]] rtc::RemoteVideoTrack *remoteTrack() const;

    // ICE is up and (on the host) the remote was heard from within the loss limit.
    [[nodiscard]] bool pathAlive() const { return m_iceUp && !m_pathLost; }

    // Channels, then the connection; safe to call twice. Nothing is emitted after it.
    void close();

Q_SIGNALS:
    void localCandidate(const lumo::rtc::IceCandidateInit &candidate);
    void iceConnectionStateChanged(lumo::rtc::IceConnectionState state);
    void remoteTrackChanged(lumo::rtc::RemoteVideoTrack *track);
    // Once per channel, also for one that was already open when it was handed over.
    void channelOpened(lumo::PeerChannel which);
    void channelClosed(lumo::PeerChannel which);
    void messageReceived(lumo::PeerChannel which, const QByteArray &data, bool isBinary);
    // Nothing came from the remote for the input limit while ICE still said connected; once per silence.
    void peerSilent();
    // Nothing came from the remote for the loss limit while ICE still said connected.
    void pathLost();
    // The remote is heard again after pathLost().
    void pathRestored();

private:
    void onIceState(rtc::IceConnectionState state);
    void checkPath();

    [[nodiscard]] QString tag() const;
    void bindChannel(PeerChannel which, rtc::DataChannel *channel);
    void onIncomingChannel(rtc::DataChannel *channel);
    void onRemoteTrack(rtc::RemoteVideoTrack *track);
    // False (the candidate may come again) when the engine refused it.
    QCoro::Task<bool> addCandidateNow(PendingIceCandidate candidate);

    Side m_side;
    QPointer<rtc::PeerConnection> m_peer;
    std::array<QPointer<rtc::DataChannel>, kPeerChannelCount> m_channels;
    std::array<bool, kPeerChannelCount> m_openAnnounced{};
    RemoteCandidateBuffer m_remoteCandidates;
    QPointer<rtc::RemoteVideoTrack> m_remoteTrack;
    QPointer<rtc::RemoteVideoTrack> m_heldTrack;
    bool m_channelsCreated = false;
    bool m_remoteDescriptionClaimed = false;
    bool m_remoteDescriptionSet = false;
    bool m_closed = false;
    bool m_iceUp = false;
    bool m_pathLost = false;
    bool m_silenceAnnounced = false;
    // What was last heard: either moving means the peer is alive.
    struct HeardMark {
        quint64 packets = 0;
        quint64 messages = 0;
        bool operator==(const HeardMark &) const = default;
    };
    HeardMark m_lastHeard;
    quint64 m_messagesSeen = 0;
    QElapsedTimer m_sinceHeard;
    QTimer m_pathTimer;
    // Invalidated by close(): flows of a closed link stop at their next await.
    Liveness m_liveness;
};

} // namespace lumo
