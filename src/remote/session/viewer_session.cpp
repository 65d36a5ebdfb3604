/*
 * Runs the viewer's end of a remote session, from checking the credentials to showing the picture,
 * and reconnects when the line breaks. connectViewer() validates, opens the peer link and the
 * signaling channel, then asks the host for consent; the host's messages arrive in
 * handleViewerSignal(), where an offer is answered once consent is given. ICE events, a lost
 * socket and a silent attempt all lead to scheduleViewerReconnect(). The work is spread over
 * coroutines, so each takes a liveness token and tests it after a wait; dropConnection()
 * invalidates those tokens, and endForGood() rules out further reconnects.
 */
#include "remote/session/viewer_session.h"

#include "core/log_rate_limiter.h"
#include "core/remote_log.h"
#include "remote/session/peer_link.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/signaling_channel.h"
#include "remote/session/signaling_messages.h"
#include "remote/session/viewer_command_bus.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <qcoro/qcorotimer.h>

namespace lumo {

Q_LOGGING_CATEGORY(lcViewer, "lumo.remote.viewer")

namespace {

// Lines about what a peer sent: a flood of bad input must not flood the log too.
LogRateLimiter &peerInputLog()
{
    // One limiter for the whole process: several open sessions share its allowance.
    static LogRateLimiter limiter;
    return limiter;
}

QString encode(const Json &message)
{
    return toQString(dumpJson(message));
}

} // namespace

// The channel and the resume token are built from m_services and m_params, because the parameters
// have already been moved from. Both members must therefore be initialised before the ones that
// use them.
ViewerSession::ViewerSession(ViewerServices services, Params params, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_params(std::move(params)),
      m_signaling(new SignalingChannel(m_services.sessionApi ? m_services.sessionApi->baseUrl() : QString(),
                                       m_services.preferences, this)),
      m_resumeToken(m_params.resumeToken)
{
    // m_applied holds the values this session acts on, such as the keep-alive interval, while
    // m_params.settings keeps the settings as given, which is what sendSessionSettings() sends to
    // the host.
    m_applied = applyViewerSettingsValues(m_params.settings ? *m_params.settings : defaultSessionSettings());
    connect(&m_keepAliveTimer, &QTimer::timeout, this, [this] { sendKeepAlive(); });
    m_attemptTimer.setSingleShot(true);
    m_attemptTimer.setInterval(kReconnectAttemptTimeout);
    // Started once a reconnect attempt has sent its request. If ICE is still not connected when it
    // fires, the attempt counts as used up and the next one is scheduled, which covers a host that
    // never answers.
    connect(&m_attemptTimer, &QTimer::timeout, this, [this] {
        if (!m_disposed && !m_iceConnected) {
            qCWarning(lcViewer) << "[Viewer] reconnect attempt brought no picture";
            spawn(scheduleViewerReconnect());
        }
    });
    // The socket closed under a live session (server restart, cut line, refused frame): the host
    // can't reach this viewer any more, so it reconnects with its resume token.
    connect(m_signaling, &SignalingChannel::connectionLost, this, [this] {
        // m_iceConnected is deliberately not asked: the picture may still be running, but without
        // the socket the session can't be told of a decision or the host's departure. Before
        // start() and after the end a closed socket is expected.
        if (!m_disposed && !m_endedForGood && m_rendererReady) {
            qCWarning(lcViewer) << "[Viewer] signaling connection lost: reconnecting";
            spawn(scheduleViewerReconnect());
        }
    });
}

ViewerSession::~ViewerSession()
{
    // Destroyed without dispose(): nothing may run on for a session nobody shows.
    m_disposed = true;
    // Coroutines and message handlers that still hold a token find it dead when they resume, and
    // leave without touching the destroyed members.
    m_liveness.invalidate();
    m_attemptTimer.stop();
    if (m_link) {
        m_link->close();
    }
}

// Null between connections. dropConnection() closes the link and has it deleted later, so callers
// should ask again instead of keeping the pointer.
rtc::RemoteVideoTrack *ViewerSession::remoteTrack() const
{
    return m_link ? m_link->remoteTrack() : nullptr;
}

PeerLink *ViewerSession::peerLink() const
{
    return m_link;
}

GstElement *ViewerSession::recordingTee() const
{
    rtc::RemoteVideoTrack *track = remoteTrack();
    return track != nullptr ? track->recordingTee() : nullptr;
}

rtc::PeerConnection *ViewerSession::peerConnection() const
{
    return m_link ? m_link->peer() : nullptr;
}

rtc::DataChannel *ViewerSession::reliableChannel() const
{
    return m_link ? m_link->channel(PeerChannel::inputReliable) : nullptr;
}

// The session id is null until the first validation succeeds. It is kept over reconnects, so a
// failure while reconnecting is logged with the last known id.
Json ViewerSession::logContext() const
{
    return Json{{"code", toUtf8(m_params.code)},
                {"sessionId", m_sessionId ? Json(toUtf8(*m_sessionId)) : Json(nullptr)}};
}

void ViewerSession::logRemotely(QString level, QString message, Json context, std::optional<QString> stackTrace) const
{
    if (m_services.remoteLog) {
        m_services.remoteLog->post(std::move(level), std::move(message), std::move(context), std::move(stackTrace));
    }
}

// The lambda refers to the parameters of this call, so setState() has to run it before returning.
// Only the status changes; m_busy, m_failed and m_connected stay as they are.
void ViewerSession::setStatus(ViewerStep step, QString detail)
{
    setState([&] { m_status = ViewerStatus{step, std::move(detail)}; });
}

void ViewerSession::start()
{
    // m_rendererReady doubles as the mark of a started session, so a second start() doesn't open a
    // second connection, and a disposed session can't be started again.
    if (m_disposed || m_rendererReady) {
        return;
    }
    if (m_services.commands) {
        m_commandSubscription =
            connect(m_services.commands.get(), &ViewerCommandBus::commandPosted, this,
                    [this](const ViewerSessionCommandEvent &event) { onViewerSessionCommand(event); });
    }
    m_rendererReady = true;
    spawn(connectViewer());
}

void ViewerSession::updateSettings(std::optional<SessionSettings> settings)
{
    const SessionSettings &before = m_params.settings ? *m_params.settings : defaultSessionSettings();
    const SessionSettings &after = settings ? *settings : defaultSessionSettings();
    // Compared before the assignment below, because before may refer into m_params.settings and
    // would then show the new values.
    const bool differ = !(before == after);
    m_params.settings = std::move(settings);
    // Equal settings are not sent again. Unset settings count as the defaults, so going from unset
    // to an explicit copy of the defaults changes nothing either.
    if (differ) {
        applyViewerSettings(m_params.settings, true);
        Q_EMIT appliedSettingsChanged();
        Q_EMIT stateChanged();
    }
}

void ViewerSession::dispose()
{
    if (m_disposed) {
        return;
    }
    disconnect(m_commandSubscription);
    m_keepAliveTimer.stop();
    m_attemptTimer.stop();
    // Emitted while the link is still attached and m_disposed is false, so that releases sent in
    // answer can still reach the host. Afterwards the teardown takes the link away.
    Q_EMIT releaseHeldInput();
    m_disposed = true;
    if (m_rendererReady) {
        // Cleared before the teardown, so dropConnection() doesn't announce the missing track a
        // second time.
        m_rendererReady = false;
        Q_EMIT remoteTrackChanged(nullptr);
    }
    spawn(teardownViewerSession());
}

QCoro::Task<> ViewerSession::connectViewer()
{
    if (m_disposed) {
        co_return;
    }
    // Belongs to this connection alone. After each wait it is tested before any member is used,
    // since the session may have been torn down or destroyed meanwhile.
    const Liveness::Token alive = m_liveness.token();
    m_connectFailed = false;
    setState([this] {
        m_busy = true;
        m_status = ViewerStatus{ViewerStep::validating};
    });
    // Messages may have been queued since the last drop, for example in answer to
    // releaseHeldInput, and they must not reach the host over the new channel.
    m_reliableQueue.clear();
    m_approvedThisConnect = false;
    // An automatic reconnect of an admitted viewer, or a session handed over from another window,
    // resumes with the host's token, without a prompt. Without a token the host would refuse a
    // silent request as busy.
    m_silentConnect = (m_reconnecting || m_params.resumed) && !m_resumeToken.isEmpty();

    std::optional<CaughtFailure> failure;
    try {
        // A copy of the shared pointer keeps the API object alive during the requests, even if the
        // session and its services go away.
        std::shared_ptr<RemoteSessionApi> api = m_services.sessionApi;
        const SessionValidationResult validation = co_await api->validateSession(m_params.code, m_params.password);
        if (!alive) {
            co_return;
        }
        // Refused credentials are an answer, not a failure: no exception is thrown, and the
        // session ends even in the middle of a reconnect series, since retrying with the same code
        // and password is pointless.
        if (!validation.valid) {
            endForGood();
            setState([this] {
                m_busy = false;
                m_failed = true;
                m_status = ViewerStatus{ViewerStep::wrongCredentials};
            });
            Q_EMIT notice(ViewerNotice{ViewerEvent::wrongCredentials});
            co_return;
        }
        m_sessionId = validation.sessionId;
        setStatus(ViewerStep::preparing);

        const Json iceConfig = co_await api->fetchIceConfig();
        if (!alive) {
            co_return;
        }
        // The link must exist before signaling opens, because handleViewerSignal() drops whatever
        // arrives while there is none.
        openLink(iceConfig);

        setStatus(ViewerStep::openingSignaling);
        // Held in the coroutine's own frame, so the arguments stay valid during the wait even if
        // the session is destroyed.
        const QString sessionId = *m_sessionId;
        // The handlers belong to this connection: a teardown silences them.
        SignalingChannel::MessageHandler onMessage = [this, alive](const Json &message) {
            if (alive) {
                handleViewerSignal(message);
            }
        };
        SignalingChannel::ErrorHandler onError = [this, alive](const QString &error) {
            if (alive) {
                onViewerSignalingError(error);
            }
        };
        const QString role = QStringLiteral("viewer");
        // The channel goes with the session: after the await it is only reached through this.
        const QPointer<SignalingChannel> signaling = m_signaling;
        // Named first: temporaries inside a co_await expression are destroyed twice by g++ 12.
        co_await signaling->connectSignaling(sessionId, role, std::move(onMessage), std::move(onError));
        if (!alive) {
            // Opened after the connection went: don't leave the socket behind.
            if (signaling) {
                spawn(signaling->closeSignaling());
            }
            co_return;
        }
        ConnectRequestMessage request;
        request.code = m_params.code;
        request.silentReconnect = m_silentConnect;
        if (m_silentConnect) {
            request.resumeToken = m_resumeToken;
        }
        // Sent only now that the channel is open. The host's decision comes back through
        // onMessage, so this coroutine ends without waiting for it.
        sendSignal(request.toJson());
        setState([this] {
            m_busy = false;
            m_status = ViewerStatus{m_params.resumed ? ViewerStep::resuming : ViewerStep::awaitingHost};
        });
    } catch (...) {
        // Only stored here: co_await is not allowed inside a catch block, so the failure is
        // handled after it.
        failure = catchFailure();
    }
    // The token is tested before m_reconnecting, which can't be read once the session is gone.
    if (failure && alive && m_reconnecting) {
        // A reconnect that can't reach the server is one used attempt, not the end.
        qCWarning(lcViewer).noquote() << "[Viewer] reconnect attempt failed: " + failure->message;
        // Tells the loop in scheduleViewerReconnect() to go on to its next round. A link that was
        // already opened stays until that round drops it.
        m_connectFailed = true;
        co_return;
    }
    if (failure && alive) {
        co_await failWithError(*failure);
    }
}

// Expects that no link is attached: the old one has been removed by dropConnection(), and
// assigning over it would leave it running.
void ViewerSession::openLink(const Json &iceConfig)
{
    auto *link = new PeerLink(PeerLink::Side::viewer, rtc::RtcConfiguration::fromJson(iceConfig), this);
    m_link = link;
    m_iceConnected = false;
    // A teardown disconnects the link it drops: events of a closed or replaced link never arrive.
    connect(link, &PeerLink::localCandidate, this, [this](const rtc::IceCandidateInit &candidate) {
        onViewerLocalIceCandidate(candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex);
    });
    connect(link, &PeerLink::iceConnectionStateChanged, this, &ViewerSession::onViewerIceConnectionState);
    connect(link, &PeerLink::remoteTrackChanged, this, &ViewerSession::attachRemoteTrack);
    connect(link, &PeerLink::channelOpened, this, &ViewerSession::onChannelOpened);
    Q_EMIT linkAttached(link);
}

// Takes the failure by value, so its text survives the wait for the channel to close. The error is
// shown only after that, unless the session was ended meanwhile.
QCoro::Task<> ViewerSession::failWithError(CaughtFailure failure)
{
    logRemotely(QStringLiteral("error"), QStringLiteral("Viewer baglanti hatasi: ") + failure.message, logContext(),
                failure.stackTrace);
    // Comes before the drop, so that nothing set off by the closing link can start a reconnect.
    endForGood();
    dropConnection();
    // Taken after the drop: only a dispose or the session's end stops the error face now.
    const Liveness::Token alive = m_liveness.token();
    co_await m_signaling->closeSignaling();
    if (!alive) {
        co_return;
    }
    setState([&] {
        m_busy = false;
        m_failed = true;
        m_status = ViewerStatus{ViewerStep::connectFailed, failure.message};
    });
    Q_EMIT notice(ViewerNotice{ViewerEvent::connectError});
}

// A failed send is logged and goes no further; callers carry on as if it had worked. During a
// reconnect the attempt timer then catches the missing answer.
void ViewerSession::sendSignal(const Json &message)
{
    try {
        m_signaling->sendSignal(message);
    } catch (const std::exception &error) {
        qCWarning(lcViewer) << "[Viewer] signal not sent:" << error.what();
    }
}

// Stops a running reconnect series as well as later ones: the loop sees m_endedForGood after its
// pause. It doesn't touch the link or the tokens, so callers tear the connection down themselves.
void ViewerSession::endForGood()
{
    m_endedForGood = true;
    m_reconnecting = false;
    m_attemptTimer.stop();
}

void ViewerSession::endSession(ViewerStatus status, ViewerNotice notice)
{
    endForGood();
    setState([&] {
        m_failed = true;
        m_status = std::move(status);
    });
    // The coroutine runs up to its first wait at once, so the link is already dropped when
    // listeners hear the notice. The teardown leaves the status alone, and the outcome set above
    // stays visible.
    spawn(teardownViewerSession());
    // The parameter hides the signal of the same name, hence the explicit this.
    Q_EMIT this->notice(notice);
}

void ViewerSession::handleViewerSignal(const Json &message)
{
    if (m_disposed || !m_link) {
        return;
    }
    // The tap sees each message first, and returning true consumes it: none of the handling below
    // takes place.
    if (m_signalTap && m_signalTap(message)) {
        return;
    }
    const QString type = signalingMessageType(message);
    try {
        if (type == QLatin1String(OfferMessage::kType)) {
            // The message is read before the coroutine is created, so a malformed offer throws
            // here and is caught below, not inside the spawned task.
            spawn(applyRemoteOffer(OfferMessage::fromJson(message).sdp));
        } else if (type == QLatin1String(ConnectDecisionMessage::kType)) {
            const ConnectDecisionMessage decision = ConnectDecisionMessage::fromJson(message);
            if (decision.approved) {
                // Replaced even when the approval brings no token. The old one is then gone, and
                // the next reconnect asks the host openly instead of silently.
                m_resumeToken = decision.resumeToken;
                // Candidates that came before the consent belong to an earlier offer.
                m_link->forgetHeldCandidates();
                setState([this] {
                    m_approved = true;
                    m_approvedThisConnect = true;
                    m_status = ViewerStatus{m_params.resumed ? ViewerStep::restoring : ViewerStep::approved};
                });
            } else {
                // An absent reason has already been filled in by the reader; this covers a host
                // that sent an empty text.
                const QString reason = decision.reason.isEmpty()
                                           ? QString::fromLatin1(ConnectDecisionMessage::kDefaultReason)
                                           : decision.reason;
                endSession(ViewerStatus{ViewerStep::endedByHost, reason},
                           ViewerNotice{ViewerEvent::endedByHost, reason});
            }
        } else if (type == QLatin1String(ShareStateMessage::kType)) {
            const ShareStateMessage state = ShareStateMessage::fromJson(message);
            if (state.endsSession()) {
                endSession(ViewerStatus{ViewerStep::endedByHost, state.reason},
                           ViewerNotice{ViewerEvent::endedByHost, state.reason});
            }
        } else if (type == QLatin1String(PeerDisconnectedMessage::kType)) {
            // A viewer's departure is ignored; only the host leaving ends the session.
            if (PeerDisconnectedMessage::fromJson(message).role == QLatin1String("host")) {
                endSession(ViewerStatus{ViewerStep::hostClosed}, ViewerNotice{ViewerEvent::hostLeft});
            }
        } else if (type == QLatin1String(SnapshotMessage::kType)) {
            const SnapshotMessage snapshot = SnapshotMessage::fromJson(message);
            // Before this connection's consent a snapshot is what an earlier connection left behind.
            if (snapshot.hasOffer() && m_approvedThisConnect) {
                spawn(applyRemoteOffer(snapshot.offer));
                // Limits the work one snapshot can cause: entries beyond kMaxHeld are ignored, and
                // the first ones are kept. The offer is started before them, and the link holds
                // candidates until its description is set.
                const auto count = std::min<std::size_t>(snapshot.hostIce.size(), RemoteCandidateBuffer::kMaxHeld);
                for (std::size_t i = 0; i < count; ++i) {
                    spawn(m_link->addRemoteCandidate(snapshot.hostIce[i]));
                }
            } else if (snapshot.hasOffer()) {
                spawn(applyRemoteOffer(snapshot.offer)); // says it awaits the consent and drops it
            }
        } else if (type == QLatin1String(IceMessage::kType)) {
            const IceMessage ice = IceMessage::fromJson(message);
            if (ice.isUsedByViewer()) {
                spawn(m_link->addRemoteCandidate(ice.candidate));
            }
        }
    } catch (const SignalingMessageError &error) {
        // The bad message is dropped and the connection goes on. admit() may return nothing, in
        // which case no line is written.
        if (const auto line = peerInputLog().admit(QStringLiteral("message"),
                                                   QStringLiteral("[Viewer] malformed %1 message dropped: %2")
                                                       .arg(type, QString::fromUtf8(error.what())))) {
            qCWarning(lcViewer).noquote() << *line;
        }
    }
}

void ViewerSession::onViewerSignalingError(const QString &error)
{
    logRemotely(QStringLiteral("warning"), QStringLiteral("Signaling WebSocket stream error (viewer): ") + error,
                logContext());
}

QCoro::Task<> ViewerSession::applyRemoteOffer(QString sdp)
{
    PeerLink *link = m_link;
    // One offer per link: once a description is set or being set, later ones are ignored, so the
    // same offer arriving both directly and in a snapshot is answered once. A new offer needs a
    // new link.
    if (link == nullptr || m_disposed || link->remoteDescriptionSet() || link->remoteDescriptionPending()) {
        co_return;
    }
    // An offer that comes too early is not kept. The host has to send it again, or a snapshot
    // bring it, after the approval.
    if (!m_approvedThisConnect) {
        setStatus(ViewerStep::awaitingConsent);
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    std::optional<CaughtFailure> failure;
    try {
        // Candidates stay held by the link until the description is really set.
        const rtc::SessionDescription offer{QStringLiteral("offer"), sdp};
        const bool applied = co_await link->applyRemoteDescription(offer);
        if (!alive || !applied) {
            co_return;
        }
        // Alive means not torn down: the link and its peer are still this connection's.
        rtc::PeerConnection *peer = link->peer();
        const rtc::SessionDescription answer = co_await peer->createAnswer();
        if (!alive) {
            co_return;
        }
        co_await peer->setLocalDescription(answer);
        if (!alive) {
            co_return;
        }
        AnswerMessage message;
        message.sdp = answer.sdp;
        // The answer leaves only after it has become the local description, so the host never gets
        // one that this side failed to apply.
        sendSignal(message.toJson());
        setStatus(ViewerStep::awaitingIce);
    } catch (...) {
        failure = catchFailure();
    }
    if (failure && alive) {
        co_await failWithError(*failure);
    }
}

void ViewerSession::onViewerLocalIceCandidate(const QString &candidate, std::optional<QString> sdpMid,
                                              std::optional<int> sdpMLineIndex)
{
    // An empty text carries no candidate, and the host would ignore it anyway.
    if (candidate.isEmpty() || !m_sessionId) {
        return;
    }
    IceMessage message;
    message.candidate = PendingIceCandidate{candidate, std::move(sdpMid), sdpMLineIndex};
    // Written as "fromHost": false, so the host takes the candidate and other viewers' readers
    // skip it.
    message.sender = IceSender::viewer;
    sendSignal(message.toJson());
}

// m_connected follows the arrival of the track and m_iceConnected the network path. They can be
// set in either order, and both lead to the same status.
void ViewerSession::attachRemoteTrack(rtc::RemoteVideoTrack *track)
{
    if (m_rendererReady) {
        Q_EMIT remoteTrackChanged(track);
    }
    if (!m_disposed) {
        setState([this] {
            m_connected = true;
            m_status = ViewerStatus{ViewerStep::showingPicture};
        });
    }
}

// Only these four states matter. m_iceConnected remembers whether the path was up, which decides
// whether a change is worth a notice.
void ViewerSession::onViewerIceConnectionState(rtc::IceConnectionState state)
{
    if (m_disposed) {
        return;
    }
    switch (state) {
    case rtc::IceConnectionState::connected:
    case rtc::IceConnectionState::completed: {
        // "completed" follows "connected": one notice per connection.
        const bool wasConnected = std::exchange(m_iceConnected, true);
        m_everConnected = true;
        // A connection that came up ends the series: the next outage starts with the full number
        // of attempts and may show its failure notice once more.
        m_backoff.reset();
        m_failureShown = false;
        m_attemptTimer.stop();
        setStatus(ViewerStep::showingPicture);
        if (!wasConnected) {
            Q_EMIT notice(ViewerNotice{ViewerEvent::connected, m_params.code});
        }
        break;
    }
    case rtc::IceConnectionState::failed:
        m_iceConnected = false;
        logRemotely(QStringLiteral("error"), QStringLiteral("WebRTC ICE failed (viewer)"), logContext());
        if (!m_everConnected) {
            // No path to the host ever came up (a relay that refuses us, a network that lets nothing
            // through): every further round would fail the same way, only later.
            qCWarning(lcViewer) << "[Viewer] the host could not be reached";
            failForGood(ViewerStep::hostUnreachable);
            break;
        }
        setStatus(ViewerStep::failed);
        // Once per series of attempts: a retrying session must not repeat it every time.
        if (!std::exchange(m_failureShown, true)) {
            Q_EMIT notice(ViewerNotice{ViewerEvent::connectionFailed});
        }
        spawn(scheduleViewerReconnect());
        break;
    case rtc::IceConnectionState::disconnected:
        // The exchange clears the flag and tells whether the path was up before. After "failed",
        // for instance, it is already false, so only a reconnect is requested and no second notice
        // appears.
        if (!std::exchange(m_iceConnected, false)) {
            // Already reported (the path watch and the engine may both say so).
            spawn(scheduleViewerReconnect());
            break;
        }
        setStatus(ViewerStep::connectionLost);
        Q_EMIT notice(ViewerNotice{ViewerEvent::connectionLost});
        spawn(scheduleViewerReconnect());
        break;
    default:
        break;
    }
}

void ViewerSession::onChannelOpened(PeerChannel which)
{
    if (m_disposed) {
        return;
    }
    if (which == PeerChannel::inputReliable) {
        // Sent ahead of the queued input, so the host knows the cursor and session settings before
        // it handles the first waiting message.
        sendCursorVisibility();
        sendSessionSettings();
        restartKeepAlive();
        flushQueue(m_reliableQueue, PeerChannel::inputReliable);
    } else if (which == PeerChannel::inputRealtime) {
        flushQueue(m_realtimeQueue, PeerChannel::inputRealtime);
    }
}

void ViewerSession::sendReliable(const QString &text)
{
    sendOrQueue(m_reliableQueue, PeerChannel::inputReliable, text);
}

void ViewerSession::sendRealtime(const QString &text)
{
    sendOrQueue(m_realtimeQueue, PeerChannel::inputRealtime, text);
}

// Without a link, or while the channel is still opening, the text waits in the queue.
// onChannelOpened() later flushes it in the order it was pushed.
void ViewerSession::sendOrQueue(ViewerMessageQueue &queue, PeerChannel which, const QString &text)
{
    if (m_link && m_link->isOpen(which)) {
        m_link->send(which, text);
        return;
    }
    queue.push(text);
}

void ViewerSession::flushQueue(ViewerMessageQueue &queue, PeerChannel which)
{
    // Watches the link that was current at the start. If a send leads to its deletion, the
    // remaining entries are discarded instead of going to a dead object or to a newer link.
    const QPointer<PeerLink> link = m_link;
    if (!link || !link->isOpen(which)) {
        return;
    }
    queue.drain([&link, which](const QString &text) {
        if (link) {
            link->send(which, text);
        }
    });
}

void ViewerSession::restartKeepAlive()
{
    m_keepAliveTimer.stop();
    // Only while the reliable channel is open: keep-alives queued before it would go out as a stale burst.
    const bool open = m_link && m_link->isOpen(PeerChannel::inputReliable);
    // An interval of 0 or less turns keep-alives off; 15 seconds gives a timer of 15000 ms.
    // Stopping first lets new settings take effect at once.
    if (m_applied.keepAliveSeconds > 0 && !m_disposed && open) {
        m_keepAliveTimer.start(m_applied.keepAliveSeconds * 1000);
    }
}

void ViewerSession::sendKeepAlive()
{
    sendReliable(encode(Json{{"type", "session-keepalive"}, {"ts", QDateTime::currentMSecsSinceEpoch()}}));
}

void ViewerSession::sendSessionSettings()
{
    const SessionSettings &settings = m_params.settings ? *m_params.settings : defaultSessionSettings();
    sendReliable(encode(Json{{"type", "session-settings"}, {"settings", sessionSettingsToJson(settings)}}));
}

void ViewerSession::sendCursorVisibility()
{
    sendReliable(encode(Json{{"type", "cursorVisibility"}, {"visible", !m_applied.hideHostCursor}}));
}

// The new values must be in m_applied before the other calls, which read the interval and the
// cursor flag from it. If the channel is not open yet, both messages are queued.
void ViewerSession::applyViewerSettings(const std::optional<SessionSettings> &settings, bool send)
{
    m_applied = applyViewerSettingsValues(settings ? *settings : defaultSessionSettings());
    restartKeepAlive();
    if (send) {
        sendCursorVisibility();
        sendSessionSettings();
    }
}

QCoro::Task<> ViewerSession::scheduleViewerReconnect()
{
    // An outage can be reported by ICE, the socket and the attempt timer alike. The first report
    // takes m_reconnecting and the others return here, so only one loop runs.
    if (!m_applied.autoReconnect || m_reconnecting || m_disposed || m_endedForGood) {
        co_return;
    }
    // A timeout left over from the previous attempt must not fire into this series.
    m_attemptTimer.stop();
    m_reconnecting = true;
    setState([this] {
        m_status = ViewerStatus{ViewerStep::reconnecting};
        m_failed = false;
    });
    // Each round pauses, drops the old connection and connects again. A round that can't reach the
    // server goes straight to the next; one that sent its request leaves the loop, and a later
    // failure calls this method again. m_backoff keeps counting over both paths, as only an
    // established ICE connection resets it.
    for (;;) {
        const std::optional<std::chrono::milliseconds> delay = m_backoff.nextDelay();
        if (!delay) {
            giveUpReconnecting();
            co_return;
        }
        qCInfo(lcViewer) << "[Viewer] reconnect attempt" << m_backoff.attempts() << "in" << delay->count() << "ms";
        const Liveness::Token pausing = m_liveness.token();
        co_await QCoro::sleepFor(*delay);
        // Torn down meanwhile: disposed, or the host left or the session failed for good, and that
        // outcome stays on screen.
        if (!pausing) {
            co_return;
        }
        // ICE came back by itself and the host can still reach us: the working connection stays.
        if (m_endedForGood || (m_iceConnected && m_signaling->isOpen())) {
            m_reconnecting = false;
            co_return;
        }
        dropConnection();
        // The reconnect outlives its own teardown, but not a dispose or the session's end after it.
        const Liveness::Token reconnecting = m_liveness.token();
        co_await m_signaling->closeSignaling();
        if (!reconnecting) {
            co_return;
        }
        // Never reports a failed attempt by throwing: m_connectFailed carries the result, and the
        // session may have ended meanwhile, so both are checked.
        co_await connectViewer();
        if (!reconnecting) {
            co_return;
        }
        if (!m_connectFailed) {
            // The request went out: this attempt's own failures (or its silence) schedule the next.
            m_reconnecting = false;
            // Refused credentials also get here with m_connectFailed false, but the session is
            // over then and must not be timed.
            if (!m_endedForGood) {
                m_attemptTimer.start();
            }
            co_return;
        }
    }
}

void ViewerSession::giveUpReconnecting()
{
    qCWarning(lcViewer) << "[Viewer] no reconnect attempt left: giving up";
    failForGood(ViewerStep::failed);
}

// Ends the session when no path to the host is left: after the last attempt, or at the first ICE
// failure if none ever came up. endForGood() comes first, so events during the teardown can't
// start another series.
void ViewerSession::failForGood(ViewerStep step)
{
    endForGood();
    setState([&] {
        m_busy = false;
        m_failed = true;
        m_status = ViewerStatus{step};
    });
    spawn(teardownViewerSession());
    Q_EMIT notice(ViewerNotice{ViewerEvent::connectionFailed});
}

// Safe to repeat, since a missing link is skipped. A caller that wants to go on after the drop
// must take its token afterwards: the first step kills those handed out before.
void ViewerSession::dropConnection()
{
    m_liveness.invalidate();
    m_iceConnected = false;
    m_reliableQueue.clear();
    m_realtimeQueue.clear();
    // Emitted while m_link is still set, so a listener's key and button releases can go out over a
    // channel that is open. Queues are cleared before it, which keeps older input from being sent.
    Q_EMIT releaseHeldInput();
    m_keepAliveTimer.stop();
    m_banner.clear();
    Q_EMIT linkReleased();
    if (PeerLink *link = m_link) {
        // Cleared before close(), so that code called during the closing finds no link. Deletion
        // is deferred because the link's own signal may have led here, as when ICE fails and
        // failForGood() tears down from within that event.
        m_link = nullptr;
        link->disconnect(this);
        link->close();
        link->deleteLater();
    }
    if (m_rendererReady) {
        Q_EMIT remoteTrackChanged(nullptr);
    }
}

// The drop is done before the first wait, so callers that spawn this can rely on the link being
// gone when they continue. Only the closing of the socket takes longer.
QCoro::Task<> ViewerSession::teardownViewerSession()
{
    dropConnection();
    co_await m_signaling->closeSignaling();
}

void ViewerSession::onViewerSessionCommand(const ViewerSessionCommandEvent &event)
{
    // The bus broadcasts to all sessions, so each one picks out the commands that carry its own
    // id.
    if (m_disposed || event.sessionId != m_params.id) {
        return;
    }
    Q_EMIT commandReceived(event.command);
}

} // namespace lumo
