#include "remote/session/host_session.h"

#include "core/log_rate_limiter.h"
#include "core/remote_log.h"
#include "remote/session/host_input_channel.h"
#include "remote/session/host_key.h"
#include "remote/session/peer_link.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/video_sender.h"
#include "remote/session/sender_parameters.h"
#include "remote/session/signaling_channel.h"

#include <QLoggingCategory>

#include <qcoro/qcorotimer.h>

#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcHost, "lumo.remote.host")

namespace {

// Lines about what a peer sent: a flood of bad input must not flood the log too.
LogRateLimiter &peerInputLog()
{
    static LogRateLimiter limiter;
    return limiter;
}

const QString kBusyReason = QStringLiteral("Host su an baska bir paylasimda.");

} // namespace

HostSession::HostSession(HostServices services, HostPrompts &prompts, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_prompts(prompts), m_input(*m_services.injector),
      m_signaling(new SignalingChannel(m_services.sessionApi ? m_services.sessionApi->baseUrl() : QString(),
                                       m_services.preferences, this))
{
    m_resumeGraceTimer.setSingleShot(true);
    m_resumeGraceTimer.setInterval(kResumeGrace);
    connect(&m_resumeGraceTimer, &QTimer::timeout, this, [this] {
        if (!m_disposed) {
            spawn(stopSharing(true));
        }
    });
    connect(m_signaling, &SignalingChannel::connectionLost, this, [this] {
        if (!m_disposed && m_sessionId) {
            spawn(reopenSignaling());
        }
    });
}

HostSession::~HostSession()
{
    // The channel and the link call back into this session: they go while it is still whole.
    delete m_signaling;
    releaseLink();
    // Then the input route lets go of anything still held: the page may go before its stop finished.
}

bool HostSession::signalingOpen() const
{
    return m_signaling->isOpen();
}

rtc::PeerConnection *HostSession::peerConnection() const
{
    return m_link != nullptr ? m_link->peer() : nullptr;
}

GstElement *HostSession::recordingTee() const
{
    rtc::PeerConnection *peer = peerConnection();
    const auto senders = peer != nullptr ? peer->senders() : QList<rtc::VideoSender *>{};
    return senders.isEmpty() ? nullptr : senders.first()->recordingTee();
}

void HostSession::setStatus(HostStep step, QString detail, std::optional<CaptureFailure> capture)
{
    m_status = HostStatus{step, std::move(detail), capture};
    Q_EMIT stateChanged();
}

Json HostSession::logContext() const
{
    return Json{{"sessionId", m_sessionId ? Json(toUtf8(*m_sessionId)) : Json(nullptr)}};
}

void HostSession::logRemotely(QString level, QString message, Json context, std::optional<QString> stackTrace) const
{
    if (m_services.remoteLog) {
        m_services.remoteLog->post(std::move(level), std::move(message), std::move(context), std::move(stackTrace));
    }
}

void HostSession::sendSignal(const Json &message)
{
    try {
        m_signaling->sendSignal(message);
    } catch (const std::exception &error) {
        qCWarning(lcHost) << "[Host] signal not sent:" << error.what();
    }
}

QCoro::Task<> HostSession::start()
{
    if (m_disposed || m_creatingSession || m_sessionId || m_sharing) {
        // A second press while the session is being created would create a second session.
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    m_creatingSession = true;
    // A new session starts from its own values: the last viewer's (a lower frame rate and scale,
    // its file limits) would shape this share's capture until its viewer sends its own.
    if (m_sessionValues != HostSessionValues{}) {
        m_sessionValues = HostSessionValues{};
        Q_EMIT sessionValuesChanged();
    }
    setStatus(HostStep::creatingSession);
    try {
        const QString key = co_await loadOrCreateHostKey(m_services.preferences, m_hostKey.value_or(QString()));
        if (!alive) {
            co_return;
        }
        m_hostKey = key;
        std::shared_ptr<RemoteSessionApi> api = m_services.sessionApi;
        const CreatedSession created = co_await api->createSession(key);
        if (!alive) {
            co_return;
        }
        m_creatingSession = false;
        // From here the page offers to stop this session, also while the signaling connects.
        m_sessionId = created.sessionId;
        m_code = created.code;
        m_password = created.password;
        setStatus(HostStep::sessionReady);
        // While the code is passed on, the engine loads what the first share would wait for.
        m_warmup.start();
        co_await openSignaling(created.sessionId);
        if (!alive) {
            co_return;
        }
        Q_EMIT notice(HostNotice{HostEvent::sessionCreated});
    } catch (const std::exception &error) {
        // A stop while the session was connecting failed nothing for the user.
        if (!alive) {
            co_return;
        }
        m_creatingSession = false;
        setStatus(HostStep::createFailed, QString::fromUtf8(error.what()));
        Q_EMIT notice(HostNotice{HostEvent::createFailed});
    }
}

QCoro::Task<> HostSession::openSignaling(QString sessionId)
{
    // The channel is deleted before the session: its callbacks never outlive it.
    auto onMessage = [this](const Json &message) { onSignalingMessage(message); };
    auto onError = [this](const QString &error) {
        logRemotely(QStringLiteral("warning"), QStringLiteral("Signaling WebSocket stream error (host): ") + error,
                    logContext());
    };
    const QString role = QStringLiteral("host");
    co_await m_signaling->connectSignaling(sessionId, role, onMessage, onError);
}

QCoro::Task<> HostSession::reopenSignaling()
{
    if (m_reopeningSignaling || !m_sessionId) {
        co_return;
    }
    // A stop or a new session ends the attempts.
    const Liveness::Token alive = m_liveness.token();
    const QString sessionId = *m_sessionId;
    m_reopeningSignaling = true;
    qCWarning(lcHost) << "[Host] signaling connection lost: reconnecting";
    while (alive && !m_signaling->isOpen()) {
        const std::chrono::milliseconds delay = m_signalingBackoff.nextDelay().value_or(std::chrono::seconds(30));
        co_await QCoro::sleepFor(delay);
        if (!alive || m_sessionId != sessionId) {
            co_return;
        }
        try {
            co_await openSignaling(sessionId);
        } catch (const std::exception &error) {
            qCWarning(lcHost) << "[Host] signaling reconnect failed:" << error.what();
        }
    }
    if (alive) {
        m_reopeningSignaling = false;
        m_signalingBackoff.reset();
        qCInfo(lcHost) << "[Host] signaling connection reopened";
    }
}

void HostSession::onSignalingMessage(const Json &message)
{
    if (m_disposed) {
        return;
    }
    const QString type = signalingMessageType(message);
    if (type == QLatin1String(ConnectRequestMessage::kType)) {
        spawn(handleConnectRequest(message));
    } else if (m_link == nullptr) {
        m_early.hold(message);
    } else {
        handleSignal(message);
    }
}

void HostSession::handleSignal(const Json &message)
{
    const QString type = signalingMessageType(message);
    qCInfo(lcHost).noquote() << "[Host] onSignal: type=" + type;
    if (!m_offerSent && (type == QLatin1String(AnswerMessage::kType) || type == QLatin1String(IceMessage::kType))) {
        // Nothing can answer an offer that hasn't gone out yet: these belong to an earlier one
        // (the relay's snapshot for a resumed viewer, say).
        return;
    }
    if (m_signalTap && m_signalTap(message)) {
        return;
    }
    try {
        if (type == QLatin1String(AnswerMessage::kType)) {
            const QString sdp = AnswerMessage::fromJson(message).sdp;
            // A repeated answer is not applied over the first (the link claims the first at once).
            if (!sdp.isEmpty() && !m_link->remoteDescriptionSet() && !m_link->remoteDescriptionPending()) {
                spawn(applyAnswer(sdp));
            }
        } else if (type == QLatin1String(IceMessage::kType)) {
            const IceMessage ice = IceMessage::fromJson(message);
            if (ice.isUsedByHost()) {
                spawn(m_link->addRemoteCandidate(ice.candidate));
            }
        } else if (type == QLatin1String(RecordStateMessage::kType)) {
            onPeerRecordState(RecordStateMessage::fromJson(message, SignalingRole::host));
        } else if (type == QLatin1String(PeerDisconnectedMessage::kType)) {
            if (PeerDisconnectedMessage::fromJson(message).role == QLatin1String("viewer")) {
                onViewerLeft();
            }
        }
    } catch (const SignalingMessageError &error) {
        if (const auto line =
                peerInputLog().admit(QStringLiteral("message"),
                                     QStringLiteral("[Host] dropped message: ") + QString::fromUtf8(error.what()))) {
            qCWarning(lcHost).noquote() << *line;
        }
    }
}

void HostSession::onPeerRecordState(const RecordStateMessage &state)
{
    // A peer repeating its state must not pile up toasts and desktop notifications.
    if (state.state == m_peerRecordState) {
        return;
    }
    m_peerRecordState = state.state;
    if (state.state == QLatin1String("started")) {
        Q_EMIT notice(HostNotice{HostEvent::peerRecordingStarted, state.by});
    } else if (state.state == QLatin1String("stopped")) {
        Q_EMIT notice(HostNotice{HostEvent::peerRecordingStopped, state.by});
    }
}

void HostSession::onViewerLeft()
{
    // Nobody may be there to let go of what they held: a held key would repeat until the session ends.
    m_input.release();
    // An admitted viewer that reconnects (a dropped line, a tab moved to its own window) comes back
    // with its token; only when it doesn't does the session end.
    if (m_admission.isAdmitted() && m_sharing) {
        if (m_link != nullptr && m_link->pathAlive()) {
            // Only its signaling went (or someone else's leave was reported): the picture still
            // reaches it, so the grace waits until the path goes too.
            qCInfo(lcHost) << "[Host] viewer signaling left while its connection is alive";
            m_viewerSignalingGone = true;
            return;
        }
        Q_EMIT notice(HostNotice{HostEvent::viewerLeft});
        m_resumeGraceTimer.start();
        return;
    }
    Q_EMIT notice(HostNotice{HostEvent::viewerLeft});
    spawn(stopSharing(true));
}

void HostSession::onMediaPathGone()
{
    m_input.release();
    if (std::exchange(m_viewerSignalingGone, false) && m_sharing && !m_resumeGraceTimer.isActive()) {
        Q_EMIT notice(HostNotice{HostEvent::viewerLeft});
        m_resumeGraceTimer.start();
    }
}

QCoro::Task<> HostSession::handleConnectRequest(Json message)
{
    const ConnectRequestMessage request = ConnectRequestMessage::fromJson(message);
    switch (m_admission.answer(m_consentPending, m_sharing, request.silentReconnect, request.resumeToken)) {
    case HostAdmission::Answer::busy:
        sendSignal(
            ConnectDecisionMessage{.approved = false, .reason = kBusyReason, .requestId = request.requestId}.toJson());
        co_return;
    case HostAdmission::Answer::resume:
        m_resumeGraceTimer.stop();
        m_viewerSignalingGone = false;
        // The viewer that left is back: its leave must not end the share once the link exists.
        m_early.forgetLeave();
        sendSignal(
            ConnectDecisionMessage{.approved = true, .resumeToken = m_admission.admit(), .requestId = request.requestId}
                .toJson());
        setStatus(HostStep::viewerResumed);
        co_await resumeShare();
        co_return;
    case HostAdmission::Answer::askConsent:
        break;
    }

    // Whatever arrived before this request belongs to an earlier viewer (one that was refused and
    // left, say) and must not act on this share; what arrives from now on is this viewer's.
    m_early.clear();
    m_viewerSignalingGone = false;
    const Liveness::Token alive = m_liveness.token();
    m_consentPending = true;
    Q_EMIT stateChanged();
    std::optional<ConnectionRequestResult> result;
    try {
        result = co_await m_prompts.askConsent();
    } catch (const std::exception &error) {
        qCWarning(lcHost) << "[Host] consent dialog failed:" << error.what();
    }
    if (!alive) {
        co_return;
    }
    m_consentPending = false;
    Q_EMIT stateChanged();
    if (!result || !result->accepted) {
        const QString reason = result && result->reason ? *result->reason : QString::fromLatin1(kConsentRefusedReason);
        sendSignal(
            ConnectDecisionMessage{.approved = false, .reason = reason, .requestId = request.requestId}.toJson());
        setStatus(HostStep::viewerRefused, reason);
        co_return;
    }
    sendSignal(
        ConnectDecisionMessage{.approved = true, .resumeToken = m_admission.admit(), .requestId = request.requestId}
            .toJson());
    setStatus(HostStep::shareStarting);
    co_await startSharing();
}

QCoro::Task<> HostSession::startSharing()
{
    if (!m_sessionId) {
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    m_sharing = true;
    setStatus(HostStep::preparingScreen);
    // The slow steps that don't depend on the choice run while the user is still choosing.
    QCoro::Task<std::optional<CaughtFailure>> preparing = prepareLink();
    std::optional<CaughtFailure> failure;
    std::optional<CaptureError> captureError;
    QPointer<PeerLink> link;
    try {
        m_pickerCancel = std::make_shared<std::function<void()>>();
        const PickerCancel cancel = m_pickerCancel;
        const QPointer<CaptureSource> source = co_await m_prompts.pickSource(cancel);
        if (!alive) {
            co_return;
        }
        m_pickerCancel.reset();
        if (source.isNull()) {
            // The link made for this share goes with it; waited for, so none comes up after.
            co_await std::move(preparing);
            if (!alive) {
                co_return;
            }
            releaseLink();
            sendSignal(ShareStateMessage{.state = QStringLiteral("rejected"),
                                         .reason = QStringLiteral("Host ekran paylasimini secmedi veya iptal etti.")}
                           .toJson());
            m_admission.revoke();
            m_sharing = false;
            setStatus(HostStep::shareCancelled);
            co_return;
        }
        const CapturedStream stream = co_await captureSelectedSource(double(m_sessionValues.targetFps), source);
        if (!alive) {
            co_return;
        }
        m_localStream = stream;
        failure = co_await std::move(preparing);
        if (!alive) {
            co_return;
        }
        if (!failure) {
            // The prepared link, unless something let go of it while the share is still alive.
            link = m_link != nullptr ? m_link.data() : makeLink();
            const bool offered = co_await sendOffer(link);
            if (!alive || !offered) {
                co_return;
            }
            setStatus(HostStep::waitingForViewer);
        }
    } catch (const CaptureError &error) {
        failure = catchFailure();
        captureError = error;
    } catch (const std::exception &) {
        failure = catchFailure();
    }
    // Whatever failed belonged to this share; a stopped or resumed one reports nothing.
    if (failure && alive && (link == nullptr || link == m_link)) {
        failShare(*failure, captureError);
    }
}

QCoro::Task<std::optional<CaughtFailure>> HostSession::prepareLink()
{
    const Liveness::Token alive = m_liveness.token();
    std::optional<CaughtFailure> failure;
    try {
        co_await ensureIceConfig();
        // A stop, or a resume that already made the share's link, leaves nothing to prepare.
        if (alive && m_link == nullptr) {
            makeLink()->createChannels();
        }
    } catch (const std::exception &) {
        failure = catchFailure();
    }
    co_return failure;
}

QCoro::Task<> HostSession::resumeShare()
{
    if (!m_localStream || m_link == nullptr) {
        // Still preparing: the offer goes to the resumed viewer once the share is ready.
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    // A recording takes its picture from the connection that goes now: its file is finished (and
    // the viewer told) rather than left waiting for frames that never come.
    Q_EMIT viewerResuming();
    releaseLink();
    m_input.release();
    m_peerConnected = false;
    Q_EMIT stateChanged();
    std::optional<CaughtFailure> failure;
    QPointer<PeerLink> link;
    try {
        link = makeLink();
        co_await sendOffer(link);
    } catch (const std::exception &) {
        failure = catchFailure();
    }
    if (failure && alive && link == m_link) {
        failShare(*failure);
    }
}

void HostSession::failShare(const CaughtFailure &failure, const std::optional<CaptureError> &capture)
{
    Json context = logContext();
    context["phase"] = "startShare";
    logRemotely(QStringLiteral("error"), QStringLiteral("Paylasim baslatilamadi: ") + failure.message, context,
                failure.stackTrace);
    sendSignal(ShareStateMessage{.state = QStringLiteral("failed"),
                                 .reason = QStringLiteral("Host ekran paylasimini baslatmadi veya iptal etti.")}
                   .toJson());
    // The stop tears down at once and then only closes the signaling: not waited for, so a share
    // started meanwhile never gets this one's failure shown over it.
    spawn(stopSharing(true));
    if (m_disposed) {
        return;
    }
    m_sharing = false;
    if (capture) {
        setStatus(HostStep::shareFailed, capture->detail(), capture->failure());
    } else {
        setStatus(HostStep::shareFailed, failure.message);
    }
    Q_EMIT notice(HostNotice{HostEvent::shareFailed});
}

void HostSession::releaseLink()
{
    Q_EMIT linkReleased();
    if (PeerLink *link = std::exchange(m_link, nullptr)) {
        link->disconnect(this);
        link->close();
        link->deleteLater();
    }
    m_offerSent = false;
    m_unsentLocalCandidates.clear();
}

QCoro::Task<> HostSession::stop()
{
    co_await stopSharing(true);
}

void HostSession::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_resumeGraceTimer.stop();
    spawn(stopSharing(false));
}

QCoro::Task<> HostSession::stopSharing(bool backToIdle)
{
    // Whatever the session still has in flight is stale from here on.
    m_liveness.invalidate();
    m_resumeGraceTimer.stop();
    m_viewerSignalingGone = false;
    m_reopeningSignaling = false;
    m_signalingBackoff.reset();
    m_admission.revoke();
    m_creatingSession = false;
    m_consentPending = false;
    m_warmup.cancel();

    // A picker still open for the share that ends would offer a choice that no longer leads anywhere.
    // Not while the owner goes away: its window may be half torn down, and the picker goes with it.
    if (const PickerCancel cancel = std::exchange(m_pickerCancel, {}); cancel && *cancel && !m_disposed) {
        (*cancel)();
    }

    // A recording finishes in a pipeline of its own: the link may go at once.
    Q_EMIT sharingEnding();

    // Torn down before the signaling closes: once the user said stop, no picture leaves and no
    // input of the viewer lands, however long the relay takes to say goodbye.
    releaseLink();
    m_localStream.reset();
    m_input.release();
    m_banner.clear();
    m_early.clear();
    m_peerRecordState.clear();
    if (backToIdle && !m_disposed) {
        m_sharing = false;
        m_peerConnected = false;
        m_sessionId.reset();
        m_code.reset();
        m_password.reset();
        m_status = HostStatus{};
    }
    Q_EMIT stateChanged();
    // Nothing after this: a new share may already have started while the close runs.
    co_await m_signaling->closeSignaling();
}

QCoro::Task<> HostSession::refreshCredentials()
{
    if (!m_sessionId) {
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    const QString sessionId = *m_sessionId;
    std::shared_ptr<RemoteSessionApi> api = m_services.sessionApi;
    try {
        const RefreshedCredentials fresh = co_await api->refreshSessionCredentials(sessionId);
        if (!alive) {
            co_return;
        }
        m_code = fresh.code;
        m_password = fresh.password;
        Q_EMIT stateChanged();
        Q_EMIT notice(HostNotice{HostEvent::credentialsRefreshed});
    } catch (const std::exception &error) {
        if (!alive) {
            co_return;
        }
        Q_EMIT notice(HostNotice{HostEvent::refreshFailed, QString::fromUtf8(error.what())});
    }
}

} // namespace lumo
