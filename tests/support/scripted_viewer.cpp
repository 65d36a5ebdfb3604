/*
 * Plays the viewer's half of a session in response to signaling messages. onMessage() logs each
 * message, stores an offer and, with automatic answers on, starts answering it, while candidates
 * go to the current peer or wait for its remote description. Each answer begins in resetPeer(),
 * which replaces the peer together with its channels, track and held candidates. An answer still
 * running for an earlier offer therefore has to check after each suspension that its peer is the
 * current one.
 */
#include "support/scripted_viewer.h"

#include "core/async.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/signaling_messages.h"

#include <QTest>

namespace lumo::test {

using namespace lumo::rtc;

ScriptedViewer::ScriptedViewer(const QString &baseUrl, QString sessionId, QObject *parent)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_signaling(std::make_unique<SignalingChannel>(baseUrl))
{
}

ScriptedViewer::~ScriptedViewer()
{
    if (m_peer) {
        m_peer->close();
    }
}

QCoro::Task<> ScriptedViewer::connectSignaling()
{
    // The callbacks go to the channel, so they hold a guarded pointer and do nothing once this
    // viewer is gone.
    QPointer<ScriptedViewer> self(this);
    auto onMessage = [self](const Json &message) {
        if (self) {
            self->onMessage(message);
        }
    };
    auto onError = [self](const QString &error) {
        if (self) {
            self->m_errors.append(error);
        }
    };
    const QString role = QStringLiteral("viewer");
    co_await m_signaling->connectSignaling(m_sessionId, role, onMessage, onError);
}

QCoro::Task<> ScriptedViewer::closeSignaling()
{
    co_await m_signaling->closeSignaling();
}

void ScriptedViewer::send(const Json &message)
{
    m_signaling->sendSignal(message);
}

void ScriptedViewer::sendConnectRequest(bool silentReconnect, const QString &resumeToken)
{
    ConnectRequestMessage request;
    request.code = QStringLiteral("scripted");
    request.silentReconnect = silentReconnect;
    request.resumeToken = resumeToken;
    send(request.toJson());
}

QList<Json> ScriptedViewer::receivedOfType(const QString &type) const
{
    QList<Json> matching;
    for (const Json &message : m_received) {
        if (signalingMessageType(message) == type) {
            matching.append(message);
        }
    }
    return matching;
}

bool ScriptedViewer::waitForType(const QString &type, int count, int timeoutMs) const
{
    // The whole log is counted, including messages that came before the call: to wait for a second
    // offer, pass a count of 2, as 1 is met at once by the first.
    return QTest::qWaitFor([&] { return receivedOfType(type).size() >= count; }, timeoutMs);
}

qint64 ScriptedViewer::framesReceived() const
{
    // The count belongs to the current peer's track, so it falls back to 0 when a new answer
    // resets the peer.
    return m_track ? m_track->framesDecoded() : 0;
}

bool ScriptedViewer::iceConnected() const
{
    if (!m_peer) {
        return false;
    }
    const IceConnectionState state = m_peer->iceConnectionState();
    // ICE can move on from connected to completed, so a test for connected alone would turn false
    // on a working link.
    return state == IceConnectionState::connected || state == IceConnectionState::completed;
}

void ScriptedViewer::onMessage(const Json &message)
{
    m_received.append(message);
    const QString type = signalingMessageType(message);
    if (type == QLatin1String(OfferMessage::kType)) {
        // Stored even when automatic answers are off, for answerLatestOffer(); a newer offer
        // overwrites it.
        m_latestOffer = OfferMessage::fromJson(message).sdp;
        if (m_autoAnswer) {
            spawn(answerLatestOffer());
        }
    } else if (type == QLatin1String(IceMessage::kType)) {
        const IceMessage ice = IceMessage::fromJson(message);
        // Before the first answer there is no peer, and candidates arriving then are dropped, not
        // held.
        if (!ice.isUsedByViewer() || !m_peer) {
            return;
        }
        const IceCandidateInit init{ice.candidate.candidate, ice.candidate.sdpMid, ice.candidate.sdpMLineIndex};
        if (m_hasRemoteDescription) {
            spawn(m_peer->addIceCandidate(init));
        } else {
            m_heldCandidates.append(init);
        }
    }
}

void ScriptedViewer::resetPeer()
{
    if (m_peer) {
        m_peer->close();
    }
    m_channels.clear();
    m_track = nullptr;
    m_heldCandidates.clear();
    m_hasRemoteDescription = false;
    m_peer = std::make_unique<PeerConnection>(RtcConfiguration{});
    PeerConnection *peer = m_peer.get();
    if (m_reportInterval.count() > 0) {
        peer->setReportInterval(m_reportInterval);
    }
    // These are connected before answer() sets any description, so the signals that negotiation
    // causes are not missed.
    connect(peer, &PeerConnection::dataChannel, this,
            [this](DataChannel *channel) { m_channels.insert(channel->label(), channel); });
    connect(peer, &PeerConnection::remoteVideoTrack, this, [this](RemoteVideoTrack *track) { m_track = track; });
    connect(peer, &PeerConnection::localIceCandidate, this, [this](const IceCandidateInit &candidate) {
        IceMessage message;
        message.candidate = PendingIceCandidate{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
        message.sender = IceSender::viewer;
        send(message.toJson());
    });
}

QCoro::Task<> ScriptedViewer::answerLatestOffer()
{
    co_await answer(m_latestOffer);
}

QCoro::Task<> ScriptedViewer::answer(QString offerSdp)
{
    // Every offer is a new negotiation on a new peer, like a viewer that reconnects.
    QPointer<ScriptedViewer> self(this);
    resetPeer();
    PeerConnection *peer = m_peer.get();
    const SessionDescription offer{QStringLiteral("offer"), offerSdp};
    co_await peer->setRemoteDescription(offer);
    // While suspended, this viewer may have been destroyed or a newer offer may have replaced the
    // peer. `self` is tested first because m_peer can't be read once the viewer is gone.
    if (!self || peer != m_peer.get()) {
        co_return;
    }
    // Set before the held candidates are added, so one that arrives during the loop goes directly
    // to the peer.
    m_hasRemoteDescription = true;
    for (const IceCandidateInit &candidate : std::exchange(m_heldCandidates, {})) {
        co_await peer->addIceCandidate(candidate);
        if (!self || peer != m_peer.get()) {
            co_return;
        }
    }
    const SessionDescription answerDescription = co_await peer->createAnswer();
    if (!self || peer != m_peer.get()) {
        co_return;
    }
    co_await peer->setLocalDescription(answerDescription);
    if (!self || peer != m_peer.get()) {
        co_return;
    }
    // Reached only while this peer is current; until then lastAnswer() still returns the previous
    // answer, if there was one.
    m_lastAnswer = answerDescription.sdp;
    AnswerMessage message;
    message.sdp = answerDescription.sdp;
    send(message.toJson());
}

} // namespace lumo::test
