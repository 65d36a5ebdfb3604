#include "remote/session/host_session.h"

#include "remote/session/host_input_channel.h"
#include "remote/session/peer_link.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/video_sender.h"
#include "remote/session/sender_parameters.h"
#include "remote/session/signaling_channel.h"

#include <QLoggingCategory>

// The host session's link to its viewer: the peer connection, the offer, the answer and ICE.

namespace lumo {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

bool isInputChannel(PeerChannel which)
{
    return which == PeerChannel::inputReliable || which == PeerChannel::inputRealtime;
}

} // namespace

QCoro::Task<> HostSession::ensureIceConfig()
{
    if (m_iceConfig) {
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    std::shared_ptr<RemoteSessionApi> api = m_services.sessionApi;
    Json config = co_await api->fetchIceConfig();
    if (alive && !m_iceConfig) {
        m_iceConfig = std::move(config);
    }
}

PeerLink *HostSession::makeLink()
{
    auto *link =
        new PeerLink(PeerLink::Side::host, rtc::RtcConfiguration::fromJson(m_iceConfig.value_or(Json::object())), this);
    m_link = link;
    m_offerSent = false;
    m_unsentLocalCandidates.clear();
    connect(link, &PeerLink::localCandidate, this, &HostSession::onLocalCandidate);
    connect(link, &PeerLink::iceConnectionStateChanged, this, &HostSession::onIceConnectionState);
    // A viewer this quiet holds nothing any more; the connection is only called lost after a longer
    // silence, which no live viewer keeps.
    connect(link, &PeerLink::peerSilent, this, [this] { m_input.release(); });
    // The engine keeps saying "connected" to a peer that stopped answering: treat its silence as a drop.
    connect(link, &PeerLink::pathLost, this, [this] { onIceConnectionState(rtc::IceConnectionState::disconnected); });
    connect(link, &PeerLink::pathRestored, this, [this] {
        // Heard again before anything ended: the share is whole again (a resume may come instead).
        if (!m_peerConnected && !m_resumeGraceTimer.isActive()) {
            onIceConnectionState(rtc::IceConnectionState::connected);
        }
    });
    connect(link, &PeerLink::messageReceived, this, [this](PeerChannel which, const QByteArray &data, bool isBinary) {
        if (isInputChannel(which)) {
            // Settings are applied within this call: nothing here outlives the session.
            m_input.onMessage(data, isBinary, [this](const Json &settings) {
                if (applyRemoteSessionSettings(m_sessionValues, settings)) {
                    Q_EMIT sessionValuesChanged();
                    spawn(applySenderEncodings());
                }
            });
        }
    });
    // Keys and buttons held when an input channel went away would otherwise stay down on this desktop.
    connect(link, &PeerLink::channelClosed, this, [this](PeerChannel which) {
        if (isInputChannel(which)) {
            m_input.release();
        }
    });
    Q_EMIT linkAttached(link);
    // What came before the link acts now; a leave replayed here ends the share and closes the link again.
    if (const std::optional<RecordStateMessage> state = m_early.takeRecordState()) {
        onPeerRecordState(*state);
    }
    if (m_early.takeViewerLeft()) {
        onViewerLeft();
    }
    return link;
}

QCoro::Task<bool> HostSession::sendOffer(QPointer<PeerLink> link)
{
    const Liveness::Token alive = m_liveness.token();
    const auto current = [&] { return alive && link != nullptr && link == m_link; };
    if (!current()) {
        co_return false;
    }
    // A prepared link has its channels already.
    link->createChannels();
    link->peer()->addVideoTrack(m_localStream->video, m_localStream->id);
    co_await applySenderEncodings();
    if (!current()) {
        co_return false;
    }
    const rtc::SessionDescription offer = co_await link->peer()->createOffer();
    if (!current()) {
        co_return false;
    }
    co_await link->peer()->setLocalDescription(offer);
    if (!current()) {
        co_return false;
    }
    sendSignal(OfferMessage{.sdp = offer.sdp}.toJson());
    // The relay forgets candidates stored before a new offer: ours go out after it.
    m_offerSent = true;
    const QList<rtc::IceCandidateInit> early = std::exchange(m_unsentLocalCandidates, {});
    for (const rtc::IceCandidateInit &candidate : early) {
        onLocalCandidate(candidate);
    }
    co_return true;
}

void HostSession::onLocalCandidate(const rtc::IceCandidateInit &candidate)
{
    if (candidate.candidate.isEmpty() || !m_sessionId) {
        return;
    }
    if (!m_offerSent) {
        m_unsentLocalCandidates.append(candidate);
        return;
    }
    const PendingIceCandidate pending{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
    sendSignal(IceMessage{.candidate = pending, .sender = IceSender::host}.toJson());
}

QCoro::Task<> HostSession::applyAnswer(QString sdp)
{
    QPointer<PeerLink> link = m_link;
    if (link == nullptr) {
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    bool applied = false;
    try {
        const rtc::SessionDescription answer{QStringLiteral("answer"), sdp};
        applied = co_await link->applyRemoteDescription(answer);
    } catch (const std::exception &error) {
        qCWarning(lcHost) << "[Host] answer not applied:" << error.what();
    }
    if (!alive || !applied || link != m_link) {
        co_return;
    }
    setStatus(HostStep::connecting);
}

void HostSession::onIceConnectionState(rtc::IceConnectionState state)
{
    if (m_disposed) {
        return;
    }
    switch (state) {
    case rtc::IceConnectionState::connected:
    case rtc::IceConnectionState::completed:
        spawn(applySenderEncodings());
        if (std::exchange(m_peerConnected, true)) {
            // Connected and then completed, or the watch and the engine both telling of one return:
            // the user hears of it once.
            break;
        }
        setStatus(HostStep::connected);
        Q_EMIT notice(HostNotice{HostEvent::remoteConnected});
        break;
    case rtc::IceConnectionState::failed:
        logRemotely(QStringLiteral("error"), QStringLiteral("WebRTC ICE failed (host)"), logContext());
        m_peerConnected = false;
        setStatus(HostStep::iceFailed);
        Q_EMIT notice(HostNotice{HostEvent::connectionFailed});
        onMediaPathGone();
        break;
    case rtc::IceConnectionState::disconnected:
        if (!std::exchange(m_peerConnected, false)) {
            // Already shown (the path watch and the engine may both report it).
            onMediaPathGone();
            break;
        }
        qCWarning(lcHost) << "[Host] connection to the viewer lost";
        setStatus(HostStep::connectionLost);
        Q_EMIT notice(HostNotice{HostEvent::connectionLost});
        onMediaPathGone();
        break;
    case rtc::IceConnectionState::closed:
        m_peerConnected = false;
        Q_EMIT stateChanged();
        break;
    case rtc::IceConnectionState::newState:
    case rtc::IceConnectionState::checking:
        break;
    }
}

QCoro::Task<> HostSession::applySenderEncodings()
{
    const QPointer<rtc::PeerConnection> peer = peerConnection();
    const SenderParameterValues values =
        senderParametersFor(m_sessionValues.targetFps, m_sessionValues.resolutionScale, m_sessionValues.adaptiveQuality,
                            m_sessionValues.audioQuality);
    try {
        co_await applySenderParameters(peer, values);
    } catch (...) {
        // The sender keeps what it had.
        qCWarning(lcHost).noquote() << "[Host] sender parameters not applied: " +
                                           describeException(std::current_exception());
    }
}

} // namespace lumo
