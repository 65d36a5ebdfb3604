#pragma once

#include "core/async.h"
#include "remote/session/rtc/data_channel.h"
#include "remote/session/rtc/gst_handles.h"
#include "remote/session/rtc/pending_op.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/rtc/rtc_types.h"
#include "remote/session/rtc/video_sender.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <vector>

namespace lumo::rtc {

// A WebRTC peer connection over one GStreamer pipeline with webrtcbin. All methods and signals: GUI
// thread. Engine callbacks are copied and re-posted here; nothing is delivered after destruction.
class PeerConnection final : public QObject {
    Q_OBJECT

public:
    // The configuration is mapped onto webrtcbin's STUN/TURN URIs and never logged.
    explicit PeerConnection(const RtcConfiguration &configuration, QObject *parent = nullptr);
    ~PeerConnection() override;

    [[nodiscard]] IceConnectionState iceConnectionState() const { return m_iceState; }
    [[nodiscard]] PeerConnectionState connectionState() const { return m_connectionState; }
    [[nodiscard]] bool isClosed() const { return m_closed; }
    [[nodiscard]] QList<VideoSender *> senders() const;
    [[nodiscard]] QList<DataChannel *> dataChannels() const;

    // Throws RtcError. Channels of the offerer; the answerer gets them through dataChannel().
    DataChannel *createDataChannel(const QString &label, const DataChannelInit &init = {});
    // Throws RtcError (missing element, bad launch line).
    VideoSender *addVideoTrack(VideoSourceSpec source, QString streamId);

    QCoro::Task<SessionDescription> createOffer();
    QCoro::Task<SessionDescription> createAnswer();
    QCoro::Task<> setLocalDescription(SessionDescription description);
    QCoro::Task<> setRemoteDescription(SessionDescription description);
    // By sdpMLineIndex, else by mapping sdpMid to its m-line in the remote SDP. An empty candidate
    // (end of candidates) is accepted and ignored.
    QCoro::Task<> addIceCandidate(IceCandidateInit candidate);
    QCoro::Task<RtcStats> getStats();
    // Datagrams the peer's transport has delivered so far: media, RTCP, and DTLS with the data
    // channels' SCTP inside (acknowledgements and heartbeats too). STUN checks are answered inside
    // the ICE agent and are not counted. Only compared, as a sign that the peer is there.
    [[nodiscard]] quint64 packetsFromPeer() const;
    // The mean time between this side's RTCP reports (each one 0.5 to 1.5 times it); zero keeps the
    // engine's default of 5 s. Applies to the RTP sessions that exist and to those made later.
    void setReportInterval(std::chrono::milliseconds interval);
    // How long a connection that was never up may take to come up once both descriptions are set;
    // after it, ICE is reported failed (the engine alone takes minutes, or never gives up: with a
    // refusing relay it has no candidate to check). 20 s unless set.
    void setConnectLimit(std::chrono::milliseconds limit);

    // Closes channels and tracks and stops the pipeline; safe to call twice.
    void close();

Q_SIGNALS:
    void localIceCandidate(const lumo::rtc::IceCandidateInit &candidate);
    void iceConnectionStateChanged(lumo::rtc::IceConnectionState state);
    void connectionStateChanged(lumo::rtc::PeerConnectionState state);
    void dataChannel(lumo::rtc::DataChannel *channel);
    void remoteVideoTrack(lumo::rtc::RemoteVideoTrack *track);
    // Pipeline errors (missing plugin, device gone); text without configuration or credentials.
    void errorOccurred(const QString &error);

private:
    using SharedStructure = std::shared_ptr<GstStructure>;
    struct Shared;
    struct Fingerprint;

    // Any thread: counts what `element` receives, or sets its report interval.
    static void watchEngineElement(const std::shared_ptr<Shared> &shared, GstElement *element);
    std::shared_ptr<PendingOp<SharedStructure>> startPromise(GstPromise *&promise);
    QCoro::Task<SharedStructure> awaitPromise(std::shared_ptr<PendingOp<SharedStructure>> op);
    QCoro::Task<SessionDescription> createDescription(bool offer);
    QCoro::Task<> applyDescription(SessionDescription description, bool local);
    QCoro::Task<> restoreLocalOffer();
    [[nodiscard]] std::vector<GObjectPtr<GObject>> dtlsTransports() const;
    [[nodiscard]] bool remoteCertificateMatches() const;
    void watchDtlsTransports();
    void checkRemoteCertificate();
    void failConnection(const QString &reason);
    void ensurePlaying();
    void handleLocalCandidate(int mlineIndex, const QString &candidate);
    void handleIceState(IceConnectionState state);
    void requestKeyFrames();
    void handleConnectionState(PeerConnectionState state);
    struct IncomingChannel;
    void handleIncomingChannel(const std::shared_ptr<IncomingChannel> &incoming);
    void handleRemoteTrack(std::shared_ptr<RemoteVideoTrack::Branch> branch);
    void enlargeReceiveBuffers();
    void adaptSenders();
    void handleTransportFeedback(const RateController::TransportFeedback &feedback);
    // Graceful: the peer is told (DTLS close_notify) before the pipeline stops.
    enum class Shutdown { graceful, immediate };
    void shutdownPipeline(Shutdown how);
    bool sendCloseNotify();
    void handlePipelineError(const QString &text, bool transportWrite);
    [[nodiscard]] bool peerClosedTransport() const;

    std::shared_ptr<Shared> m_shared;
    PosterRef m_poster;
    GstPtr<GstElement> m_pipeline;
    bool m_usesRelays = false; // TURN servers were configured
    GstPtr<GstElement> m_webrtcbin;
    std::vector<gulong> m_handlerIds;
    std::vector<std::weak_ptr<PendingOp<SharedStructure>>> m_pendingOps;
    QList<QPointer<DataChannel>> m_channels;
    QList<QPointer<VideoSender>> m_senders;
    QList<QPointer<RemoteVideoTrack>> m_tracks;
    QStringList m_localMids;
    QStringList m_remoteMids;
    // The local offer while an answer is awaited; the peer's certificate fingerprint once answered.
    QString m_localOffer;
    std::shared_ptr<const Fingerprint> m_remoteFingerprint;
    std::vector<std::pair<GObjectPtr<GObject>, gulong>> m_dtlsWatches;
    QTimer m_adaptTimer;
    QTimer m_connectTimer;
    IceConnectionState m_iceState = IceConnectionState::newState;
    PeerConnectionState m_connectionState = PeerConnectionState::newState;
    bool m_everConnected = false;
    bool m_playing = false;
    bool m_closed = false;
    bool m_buffersEnlarged = false;
    bool m_adapting = false;
    bool m_pipelineStopped = false;
    bool m_peerCloseLogged = false;
    // Goes dead when the connection closes or fails, as well as when it is destroyed.
    Liveness m_liveness;
};

} // namespace lumo::rtc
