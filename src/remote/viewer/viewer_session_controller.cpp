/*
 * Runs the viewer's end of a remote session: it validates the code, builds a peer connection, asks
 * the host for consent over signaling, answers the host's offer, then sends input and settings
 * over data channels. connectViewer() starts an attempt and handleViewerSignal() carries it on;
 * consent must come before an offer is applied, and the offer before remote candidates. Attempts
 * and teardowns both raise m_connectGeneration, which coroutines compare after an await to learn
 * that they are outdated. A lost connection goes through scheduleViewerReconnect(), while
 * m_endedForGood marks outcomes that must not be retried.
 */
#include "remote/viewer/viewer_session_controller.h"

#include "core/async.h"
#include "core/remote_log.h"
#include "ui/toast_service.h"
#include "platform/stack_trace/stack_trace.h"
#include "remote/session/host_data_channels.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/signaling_channel.h"
#include "remote/session/signaling_messages.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QWidget>

#include <qcoro/qcorotimer.h>

namespace lumo {

Q_LOGGING_CATEGORY(lcViewer, "lumo.remote.viewer")

namespace {

const QString kShowingPicture = QStringLiteral("Ekran goruntuleniyor.");

// Texts from the peer or the server are shown in a label and a toast: a megabyte of it would
// stall the layout.
QString shownText(const QString &text)
{
    // The limit includes the dots: a text of 240 units passes unchanged, one of 241 keeps its
    // first 237 and ends up at 240 again.
    constexpr int kMaxShown = 240;
    return text.size() <= kMaxShown ? text : text.left(kMaxShown - 3) + QStringLiteral("...");
}

QString encode(const Json &message)
{
    return toQString(dumpJson(message));
}

// One unusable candidate (too long, naming no m-line) costs that path only, not the session.
// False when it was not added.
QCoro::Task<bool> applyRemoteCandidate(QPointer<rtc::PeerConnection> peer, PendingIceCandidate candidate)
{
    // A teardown can delete the connection between two awaits of the caller, so the pointer is
    // checked on each call; a connection that is gone counts as not added.
    if (!peer) {
        co_return false;
    }
    try {
        // A named local lives in the coroutine frame until the await is over, even if the callee
        // only keeps a reference to it.
        const rtc::IceCandidateInit init{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
        co_await peer->addIceCandidate(init);
        co_return true;
    } catch (const std::exception &error) {
        qCWarning(lcViewer) << "[Viewer] remote ICE candidate skipped:" << error.what();
    }
    co_return false;
}

} // namespace

// The input code knows nothing of channels: it gets two callbacks, and sendReliable() and
// sendRealtime() decide whether a text is sent or queued. Nothing connects here; that waits for
// initViewerSession().
ViewerSessionController::ViewerSessionController(std::shared_ptr<RemoteSessionApi> sessionApi, Params params,
                                                 QWidget *view, QObject *parent)
    : QObject(parent), m_view(view), m_params(std::move(params)), m_sessionApi(std::move(sessionApi)),
      m_signaling(new SignalingChannel(this)), m_statusText(QStringLiteral("Baglaniyor...")),
      m_input([this](const QString &text) { sendReliable(text); }, [this](const QString &text) { sendRealtime(text); })
{
    // One shot of 4 seconds, started by showSessionBanner() for banners that hide by themselves.
    m_bannerTimer.setSingleShot(true);
    m_bannerTimer.setInterval(4000);
    connect(&m_bannerTimer, &QTimer::timeout, this, [this] {
        if (mounted()) {
            rebuild([this] {
                m_bannerText.reset();
                m_bannerProgress.reset();
                m_bannerIsError = false;
            });
        }
    });
    connect(&m_keepAliveTimer, &QTimer::timeout, this, [this] { sendKeepAlive(); });
}

ViewerSessionController::~ViewerSessionController()
{
    // The view went without disposing us first: nothing may run on for a session nobody shows.
    m_disposed = true;
    // Only synchronous work is done here, since a coroutine started now would outlive its object.
    // A teardown that has already run leaves m_peerConnection null, so the connection isn't closed
    // a second time.
    m_input.reset();
    if (m_peerConnection) {
        m_peerConnection->close();
    }
}

bool ViewerSessionController::mounted() const
{
    // The gate for work that arrives late: timers, engine events and resumed coroutines ask it
    // before they change state or show a toast. Nothing sets m_disposed back, so after disposing
    // it stays false for good.
    return m_view && !m_disposed;
}

void ViewerSessionController::rebuild(const std::function<void()> &change)
{
    // The change comes first so that slots of changed() see the new state. It runs within this
    // call, which is why callers may capture their locals by reference.
    change();
    Q_EMIT changed();
}

rtc::RemoteVideoTrack *ViewerSessionController::remoteTrack() const
{
    // This and the three accessors below give null between a teardown and the next connection.
    // Callers should ask again rather than keep the pointer, because a teardown closes the
    // connection and schedules its deletion.
    return m_remoteTrack;
}

rtc::PeerConnection *ViewerSessionController::peerConnection() const
{
    return m_peerConnection;
}

rtc::DataChannel *ViewerSessionController::reliableChannel() const
{
    return m_reliableChannel;
}

rtc::DataChannel *ViewerSessionController::realtimeChannel() const
{
    return m_realtimeChannel;
}

Json ViewerSessionController::logContext() const
{
    // The id is null until a validation has succeeded, so a failure of the first validation is
    // logged with the code alone.
    return Json{{"code", toUtf8(m_params.code)},
                {"sessionId", m_sessionId ? Json(toUtf8(*m_sessionId)) : Json(nullptr)}};
}

void ViewerSessionController::initViewerSession()
{
    // Applied without sending: a message now would only land in m_reliableQueue, which
    // connectViewer() clears. onReliableChannelOpen() sends the settings once there is a channel.
    applyViewerSettings(m_params.settings, false);
    // The bus is shared between sessions, so the handler compares the session id itself. The
    // connection handle is kept for disposeViewerSession().
    m_commandSubscription = connect(&ViewerCommandBus::instance(), &ViewerCommandBus::commandPosted, this,
                                    [this](const ViewerSessionCommandEvent &event) { onViewerSessionCommand(event); });
    // Set before connecting, because attachRemoteTrack() announces a track only while this is
    // true.
    m_rendererReady = true;
    spawn(connectViewer());
}

void ViewerSessionController::onViewerViewUpdated(std::optional<SessionSettings> settings)
{
    // Missing settings count as the defaults on both sides, so going from none to a set equal to
    // the defaults sends nothing. This is a reference into m_params.settings, so the comparison
    // has to be finished before the assignment below.
    const SessionSettings &before = m_params.settings ? *m_params.settings : defaultSessionSettings();
    const SessionSettings &after = settings ? *settings : defaultSessionSettings();
    const bool differ = !(before == after);
    // Stored before applyViewerSettings() runs, as sendSessionSettings() reads this member and not
    // the argument passed there.
    m_params.settings = std::move(settings);
    if (differ) {
        applyViewerSettings(m_params.settings, true);
        Q_EMIT changed();
    }
}

void ViewerSessionController::disposeViewerSession()
{
    // The rest may run only once: a second call would spawn another teardown.
    if (m_disposed) {
        return;
    }
    m_bannerTimer.stop();
    disconnect(m_commandSubscription);
    m_keepAliveTimer.stop();
    m_input.reset();
    m_disposed = true;
    // The view is told to drop the track right away, without waiting for the teardown. The cleared
    // flag also keeps teardownViewerSession() from announcing it again and a late track from
    // reaching the view.
    if (m_rendererReady) {
        m_rendererReady = false;
        Q_EMIT remoteTrackChanged(nullptr);
    }
    spawn(teardownViewerSession());
}

QCoro::Task<> ViewerSessionController::connectViewer()
{
    if (!mounted()) {
        co_return;
    }
    QPointer<ViewerSessionController> self(this);
    const quint64 generation = ++m_connectGeneration;
    // Asked after the awaits below. self is tested first because mounted() and the members are
    // reached through this, which may be gone. If this attempt holds generation 3 and a teardown
    // has raised the member to 4, the attempt ends quietly.
    auto current = [this, self, generation] { return self && mounted() && m_connectGeneration == generation; };

    rebuild([this] {
        m_busy = true;
        m_statusText = QStringLiteral("Dogrulanıyor...");
    });
    // Texts can be queued while a teardown waits for the socket to close; they were meant for the
    // old connection and are dropped.
    m_reliableQueue.clear();
    // Consent counts for one attempt: even a silent reconnect needs a new decision before
    // applyRemoteOffer() accepts an offer. m_approved, by contrast, stays set.
    m_approvedThisConnect = false;
    // An automatic reconnect of an admitted viewer resumes with the host's token, without a prompt.
    // Without a token the host would refuse a silent request as busy.
    m_silentConnect = m_reconnecting && !m_resumeToken.isEmpty();

    // Filled in the catch handlers and acted on after them, because C++ doesn't allow co_await
    // inside a handler.
    std::optional<QString> failure;
    QString stackTrace;
    try {
        // A copy of its own keeps the API object alive over the awaits, even if the controller is
        // destroyed meanwhile.
        std::shared_ptr<RemoteSessionApi> api = m_sessionApi;
        const SessionValidationResult validation = co_await api->validateSession(m_params.code, m_params.password);
        if (!current()) {
            co_return;
        }
        // The same code and password would fail again, so this ends the session for good. This
        // attempt has opened neither a connection nor a socket yet, so no teardown is needed.
        if (!validation.valid) {
            m_endedForGood = true;
            rebuild([this] {
                m_busy = false;
                m_failed = true;
                m_statusText = QStringLiteral("Kod veya sifre hatali!");
            });
            showToast(m_view, QStringLiteral("Kod veya sifre hatali!"), ToastType::error);
            co_return;
        }
        m_sessionId = validation.sessionId;
        rebuild([this] { m_statusText = QStringLiteral("Baglanti hazirlaniyor..."); });

        const Json iceConfig = co_await api->fetchIceConfig();
        if (!current()) {
            co_return;
        }
        auto *peer = new rtc::PeerConnection(rtc::RtcConfiguration::fromJson(iceConfig), this);
        // The handlers below only compare the captured pointer with this member and don't
        // dereference it, so one that fires late does no more than fail the comparison.
        m_peerConnection = peer;
        m_iceConnected = false;
        // Events of a connection that was closed or replaced are dropped.
        connect(peer, &rtc::PeerConnection::dataChannel, this, [this, peer](rtc::DataChannel *channel) {
            if (peer == m_peerConnection) {
                onViewerDataChannel(channel);
            }
        });
        connect(peer, &rtc::PeerConnection::remoteVideoTrack, this, [this, peer](rtc::RemoteVideoTrack *track) {
            if (peer == m_peerConnection) {
                onViewerRemoteTrack(track);
            }
        });
        connect(peer, &rtc::PeerConnection::localIceCandidate, this,
                [this, peer](const rtc::IceCandidateInit &candidate) {
                    if (peer == m_peerConnection) {
                        onViewerLocalIceCandidate(candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex);
                    }
                });
        connect(peer, &rtc::PeerConnection::iceConnectionStateChanged, this,
                [this, peer](rtc::IceConnectionState state) {
                    if (peer == m_peerConnection) {
                        onViewerIceConnectionState(state);
                    }
                });
        connect(peer, &rtc::PeerConnection::errorOccurred, this,
                [](const QString &error) { qCWarning(lcViewer).noquote() << "[Viewer] engine error: " + error; });
        // The state of the offer starts over before signaling opens, as the message handler may be
        // called while connectSignaling() is still being awaited.
        m_remoteDescriptionSet = false;
        m_offerClaimed = false;
        m_remoteCandidates.clear();

        rebuild([this] { m_statusText = QStringLiteral("Sinyal kanali aciliyor..."); });
        const QString sessionId = *m_sessionId;
        // The two handlers are plain callbacks, not Qt connections, so Qt doesn't cut them off
        // when the controller is destroyed. The guarded pointer turns a late call into nothing.
        QPointer<ViewerSessionController> guard(this);
        // Named first: temporaries inside a co_await expression are destroyed twice by g++ 12.
        SignalingChannel::MessageHandler onMessage = [guard](const Json &message) {
            if (guard) {
                guard->handleViewerSignal(message);
            }
        };
        SignalingChannel::ErrorHandler onError = [guard](const QString &error) {
            if (guard) {
                guard->onViewerSignalingError(error);
            }
        };
        const QString role = QStringLiteral("viewer");
        co_await m_signaling->connectSignaling(sessionId, role, std::move(onMessage), std::move(onError));
        if (!current()) {
            // Opened after the session went: don't leave the socket behind.
            if (self) {
                spawn(m_signaling->closeSignaling());
            }
            co_return;
        }
        // Sent only once signaling is open. The host's answer comes back as a connect decision in
        // handleViewerSignal().
        ConnectRequestMessage request;
        request.code = m_params.code;
        request.silentReconnect = m_silentConnect;
        if (m_silentConnect) {
            request.resumeToken = m_resumeToken;
        }
        sendSignal(request.toJson());
        // m_busy drops although nothing is connected yet: this coroutine is done, and from here on
        // signaling messages and engine events drive the session.
        rebuild([this] {
            m_busy = false;
            m_statusText = m_params.resumed ? QStringLiteral("Baglanti devam ettiriliyor...")
                                            : QStringLiteral("Host onayi bekleniyor...");
        });
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        stackTrace = QString::fromStdString(platform::currentStackTrace());
    } catch (...) {
        failure = describeException(std::current_exception());
        stackTrace = QString::fromStdString(platform::currentStackTrace());
    }
    // The failure of an outdated attempt is dropped, since failWithError() would tear down
    // whatever has taken its place. mounted() is left out on purpose of this test: with the view
    // gone, the error is still logged and the connection still torn down.
    if (failure && self && m_connectGeneration == generation) {
        co_await failWithError(*failure, stackTrace);
    }
}

// Takes the strings by value because the error text is read again after the teardown has been
// awaited.
QCoro::Task<> ViewerSessionController::failWithError(QString error, QString stackTrace)
{
    QPointer<ViewerSessionController> self(this);
    spawn(sendClientLog(QStringLiteral("error"), QStringLiteral("Viewer baglanti hatasi: ") + error, logContext(),
                        stackTrace));
    // Set before the await, so that a reconnect still sleeping in scheduleViewerReconnect() finds
    // the final outcome and gives up.
    m_endedForGood = true;
    co_await teardownViewerSession();
    if (!self || !mounted()) {
        co_return;
    }
    rebuild([&] {
        m_busy = false;
        m_failed = true;
        m_statusText = shownText(QStringLiteral("Baglanamadi: ") + error);
    });
    showToast(m_view, QStringLiteral("Baglanti hatasi!"), ToastType::error);
}

void ViewerSessionController::sendSignal(const Json &message)
{
    // A send that throws is logged and goes no further: onViewerLocalIceCandidate() gets here from
    // an engine signal, and an exception must not escape through Qt's signal delivery.
    try {
        m_signaling->sendSignal(message);
    } catch (const std::exception &error) {
        qCWarning(lcViewer) << "[Viewer] signal not sent:" << error.what();
    }
}

void ViewerSessionController::endSession(const QString &statusText, const QString &toast)
{
    // Set first, so that no reconnect, pending or new, can replace this ending.
    m_endedForGood = true;
    rebuild([&] {
        m_failed = true;
        m_statusText = shownText(statusText);
    });
    // The teardown leaves m_statusText and m_failed alone, so the reason set above stays on
    // screen.
    spawn(teardownViewerSession());
    showToast(m_view, shownText(toast), ToastType::warning);
}

void ViewerSessionController::handleViewerSignal(const Json &message)
{
    // A teardown clears m_peerConnection before it waits for the socket to close; messages that
    // still arrive in that time end here.
    if (!mounted() || !m_peerConnection) {
        return;
    }
    const QString type = signalingMessageType(message);
    // Each branch parses its message before it changes state or spawns a coroutine, so a malformed
    // one is caught below and costs only itself.
    try {
        if (type == QLatin1String(OfferMessage::kType)) {
            spawn(applyRemoteOffer(OfferMessage::fromJson(message).sdp));
        } else if (type == QLatin1String(ConnectDecisionMessage::kType)) {
            const ConnectDecisionMessage decision = ConnectDecisionMessage::fromJson(message);
            if (decision.approved) {
                // Survives the teardown, so that connectViewer() can present it on a reconnect. If
                // it is empty, the next reconnect is an ordinary request.
                m_resumeToken = decision.resumeToken;
                // Candidates that came before the consent belong to an earlier offer.
                if (!m_remoteDescriptionSet) {
                    m_remoteCandidates.clear();
                }
                rebuild([this] {
                    m_approved = true;
                    m_approvedThisConnect = true;
                    m_statusText = m_params.resumed ? QStringLiteral("Mevcut oturum geri aliniyor...")
                                                    : QStringLiteral("Onaylandi. Host ekran secimi yapiyor...");
                });
            } else {
                const QString reason = decision.reason.isEmpty()
                                           ? QString::fromLatin1(ConnectDecisionMessage::kDefaultReason)
                                           : decision.reason;
                endSession(reason, reason);
            }
        } else if (type == QLatin1String(ShareStateMessage::kType)) {
            const ShareStateMessage state = ShareStateMessage::fromJson(message);
            if (state.endsSession()) {
                endSession(state.reason, state.reason);
            }
        } else if (type == QLatin1String(PeerDisconnectedMessage::kType)) {
            if (PeerDisconnectedMessage::fromJson(message).role == QLatin1String("host")) {
                endSession(QStringLiteral("Host baglantiyi kapatti."), QStringLiteral("Host baglantidan ayrildi."));
            }
        } else if (type == QLatin1String(SnapshotMessage::kType)) {
            const SnapshotMessage snapshot = SnapshotMessage::fromJson(message);
            // Before this connection's consent a snapshot is what an earlier connection left behind.
            if (snapshot.hasOffer() && m_approvedThisConnect) {
                // Spawned before the candidates, but their order of completion doesn't matter:
                // candidates that come before the description is set are held in the buffer. If
                // the offer was applied already, this returns at once and known candidates come
                // back from arrive() as duplicates.
                spawn(applyRemoteOffer(snapshot.offer));
                // The cap keeps an oversized list from starting one coroutine per entry.
                const auto count = std::min<std::size_t>(snapshot.hostIce.size(), RemoteCandidateBuffer::kMaxHeld);
                for (std::size_t i = 0; i < count; ++i) {
                    spawn(addRemoteIceCandidate(snapshot.hostIce[i]));
                }
            } else if (snapshot.hasOffer()) {
                spawn(applyRemoteOffer(snapshot.offer)); // shows "Onay bekleniyor..." and drops it
            }
        } else if (type == QLatin1String(IceMessage::kType)) {
            const IceMessage ice = IceMessage::fromJson(message);
            if (ice.isUsedByViewer()) {
                spawn(addRemoteIceCandidate(ice.candidate));
            }
        }
    } catch (const SignalingMessageError &error) {
        qCWarning(lcViewer) << "[Viewer] malformed" << type << "message dropped:" << error.what();
    }
}

void ViewerSessionController::onViewerSignalingError(const QString &error)
{
    // An error of the socket is logged but doesn't end the session, because picture and input
    // travel over the peer connection.
    spawn(sendClientLog(QStringLiteral("warning"),
                        QStringLiteral("Signaling WebSocket stream error (viewer): ") + error, logContext()));
}

QCoro::Task<> ViewerSessionController::addRemoteIceCandidate(PendingIceCandidate candidate)
{
    // Kept so that the result of the await can be matched with the connection it was meant for.
    QPointer<rtc::PeerConnection> peer = m_peerConnection;
    if (!peer || !mounted()) {
        co_return;
    }
    // Before the remote description is set, a candidate is held for applyRemoteOffer() to pick up;
    // after it, the candidate can be applied at once. Only that second case goes on below.
    switch (m_remoteCandidates.arrive(candidate, m_remoteDescriptionSet)) {
    case RemoteCandidateBuffer::Arrival::apply:
        break;
    case RemoteCandidateBuffer::Arrival::dropped:
        qCWarning(lcViewer) << "[Viewer] too many remote candidates; dropped one";
        co_return;
    case RemoteCandidateBuffer::Arrival::held:
    case RemoteCandidateBuffer::Arrival::duplicate:
        co_return;
    }
    QPointer<ViewerSessionController> self(this);
    const bool added = co_await applyRemoteCandidate(peer, candidate);
    // Forgetting a failed candidate lets a repeat of it be tried instead of being rejected as a
    // duplicate. After a reconnect the buffer belongs to another connection and is left alone.
    if (!added && self && peer && peer == m_peerConnection) {
        m_remoteCandidates.forget(candidate);
    }
}

QCoro::Task<> ViewerSessionController::applyRemoteOffer(QString sdp)
{
    QPointer<rtc::PeerConnection> peer = m_peerConnection;
    // One offer is answered per connection: only the next connectViewer() clears the two flags.
    if (!peer || !mounted() || m_remoteDescriptionSet || m_offerClaimed) {
        co_return;
    }
    // The offer is dropped without being claimed, so the same offer can still be applied when it
    // comes again after the consent.
    if (!m_approvedThisConnect) {
        rebuild([this] { m_statusText = QStringLiteral("Onay bekleniyor..."); });
        co_return;
    }
    QPointer<ViewerSessionController> self(this);
    const quint64 generation = m_connectGeneration;
    // The connection has to be the same object too, because the steps after each await call into
    // it.
    auto current = [this, self, peer, generation] {
        return self && mounted() && peer && peer == m_peerConnection && m_connectGeneration == generation;
    };
    // Claimed before the await: a second offer arriving meanwhile is not applied on top. Candidates
    // keep being buffered until the description is really set.
    m_offerClaimed = true;
    std::optional<QString> failure;
    QString stackTrace;
    try {
        const rtc::SessionDescription offer{QStringLiteral("offer"), sdp};
        co_await peer->setRemoteDescription(offer);
        if (!current()) {
            co_return;
        }
        // Set before the held candidates are taken: one that arrives during the awaits of the loop
        // is then applied directly, not put into a buffer that this connection won't empty again.
        // takeHeld() hands over a list of its own, so the loop doesn't depend on the buffer while
        // that changes.
        m_remoteDescriptionSet = true;
        const QList<PendingIceCandidate> held = m_remoteCandidates.takeHeld();
        for (const PendingIceCandidate &candidate : held) {
            const bool added = co_await applyRemoteCandidate(peer, candidate);
            if (!current()) {
                co_return;
            }
            if (!added) {
                m_remoteCandidates.forget(candidate);
            }
        }
        // The track was reported while setRemoteDescription() was still running. The member is
        // cleared first, so it is attached once.
        if (m_parkedTrack) {
            rtc::RemoteVideoTrack *parked = m_parkedTrack;
            m_parkedTrack.clear();
            attachRemoteTrack(parked);
        }
        const rtc::SessionDescription answer = co_await peer->createAnswer();
        if (!current()) {
            co_return;
        }
        // The answer goes to the host only after this side has adopted it. Candidate gathering
        // starts with this call, so local candidates can be sent ahead of the answer.
        co_await peer->setLocalDescription(answer);
        if (!current()) {
            co_return;
        }
        AnswerMessage message;
        message.sdp = answer.sdp;
        sendSignal(message.toJson());
        rebuild([this] { m_statusText = QStringLiteral("ICE baglantisi bekleniyor..."); });
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        stackTrace = QString::fromStdString(platform::currentStackTrace());
    }
    if (failure && current()) {
        co_await failWithError(*failure, stackTrace);
    }
}

void ViewerSessionController::onViewerLocalIceCandidate(const QString &candidate, std::optional<QString> sdpMid,
                                                        std::optional<int> sdpMLineIndex)
{
    // In WebRTC an empty candidate marks the end of gathering; it isn't forwarded.
    if (candidate.isEmpty() || !m_sessionId) {
        return;
    }
    IceMessage message;
    message.candidate = PendingIceCandidate{candidate, std::move(sdpMid), sdpMLineIndex};
    message.sender = IceSender::viewer;
    sendSignal(message.toJson());
}

void ViewerSessionController::onViewerRemoteTrack(rtc::RemoteVideoTrack *track)
{
    if (track == nullptr) {
        return;
    }
    // The engine can report the track before applyRemoteOffer() has resumed and set the flag. The
    // track waits there, and a later one replaces it.
    if (!m_remoteDescriptionSet) {
        m_parkedTrack = track;
        return;
    }
    attachRemoteTrack(track);
}

void ViewerSessionController::attachRemoteTrack(rtc::RemoteVideoTrack *track)
{
    // Stored before the signal, so that a slot calling remoteTrack() gets the track being
    // announced.
    m_remoteTrack = track;
    if (m_rendererReady) {
        Q_EMIT remoteTrackChanged(track);
    }
    if (mounted()) {
        // For a parked track this text is brief: applyRemoteOffer() then writes that it waits for
        // ICE, and onViewerIceConnectionState() brings this text back once ICE connects.
        rebuild([this] {
            m_connected = true;
            m_statusText = kShowingPicture;
        });
    }
}

void ViewerSessionController::onViewerIceConnectionState(rtc::IceConnectionState state)
{
    if (!mounted()) {
        return;
    }
    switch (state) {
    case rtc::IceConnectionState::connected:
    case rtc::IceConnectionState::completed: {
        // "completed" follows "connected": one toast per connection.
        const bool wasConnected = std::exchange(m_iceConnected, true);
        rebuild([this] { m_statusText = kShowingPicture; });
        if (!wasConnected) {
            showToast(m_view, m_params.code + QStringLiteral(" baglandi!"), ToastType::success);
        }
        break;
    }
    case rtc::IceConnectionState::failed:
        m_iceConnected = false;
        spawn(sendClientLog(QStringLiteral("error"), QStringLiteral("WebRTC ICE failed (viewer)"), logContext()));
        rebuild([this] { m_statusText = QStringLiteral("Baglanti basarisiz!"); });
        showToast(m_view, QStringLiteral("Baglanti kurulamadi!"), ToastType::error);
        spawn(scheduleViewerReconnect());
        break;
    case rtc::IceConnectionState::disconnected:
        // ICE can recover from this state by itself. The reconnect reads this flag after its delay
        // and leaves a recovered connection in place, so it has to be cleared before the coroutine
        // starts.
        m_iceConnected = false;
        rebuild([this] { m_statusText = QStringLiteral("Baglanti kesildi."); });
        showToast(m_view, QStringLiteral("Baglanti kesildi."), ToastType::warning);
        spawn(scheduleViewerReconnect());
        break;
    default:
        break;
    }
}

void ViewerSessionController::onViewerDataChannel(rtc::DataChannel *channel)
{
    if (channel == nullptr) {
        return;
    }
    const QString label = channel->label();
    if (label == QLatin1String(kInputReliableLabel) || label == QLatin1String("input")) {
        m_reliableChannel = channel;
        // Channels of the answerer may come already open and still report opening: handle it once.
        auto handled = std::make_shared<bool>(false);
        // The flag is behind a shared pointer because connect() stores a copy of this lambda: with
        // a plain captured bool, the direct call below and the signal would each keep their own
        // count and the opening could be handled twice.
        auto onOpen = [this, channel, handled] {
            if (*handled || channel->state() != rtc::DataChannelState::open) {
                return;
            }
            *handled = true;
            onReliableChannelOpen(channel);
        };
        connect(channel, &rtc::DataChannel::opened, this, onOpen);
        onOpen();
    } else if (label == QLatin1String(kInputRealtimeLabel)) {
        m_realtimeChannel = channel;
        // This one needs no once-only flag, as flushing again after a drain finds nothing left to
        // send.
        auto onOpen = [this, channel] {
            if (channel == m_realtimeChannel && channel->state() == rtc::DataChannelState::open) {
                flushRealtimeQueue();
            }
        };
        connect(channel, &rtc::DataChannel::opened, this, onOpen);
        onOpen();
    } else if (label == QLatin1String(kFilesLabel)) {
        m_filesChannel = channel;
    } else if (label == QLatin1String(kClipboardLabel)) {
        m_clipboardChannel = channel;
    }
}

void ViewerSessionController::onReliableChannelOpen(rtc::DataChannel *channel)
{
    if (!mounted() || channel != m_reliableChannel) {
        return;
    }
    // On an open channel sendReliable() bypasses the queue, so the current cursor state and
    // settings reach the host ahead of the texts that had been waiting. The flush therefore comes
    // last.
    sendCursorVisibility();
    sendSessionSettings();
    restartKeepAlive();
    flushReliableQueue();
}

void ViewerSessionController::sendReliable(const QString &text)
{
    if (m_reliableChannel && m_reliableChannel->state() == rtc::DataChannelState::open) {
        m_reliableChannel->send(text);
        return;
    }
    // Waits for onReliableChannelOpen(); a teardown or a new attempt before that discards it.
    m_reliableQueue.push(text);
}

void ViewerSessionController::sendRealtime(const QString &text)
{
    if (m_realtimeChannel && m_realtimeChannel->state() == rtc::DataChannelState::open) {
        m_realtimeChannel->send(text);
        return;
    }
    m_realtimeQueue.push(text);
}

void ViewerSessionController::flushReliableQueue()
{
    // A guarded copy, checked again for each text: the channel can go away while the queue is
    // being drained, and the callback then does nothing with the remaining texts.
    QPointer<rtc::DataChannel> channel = m_reliableChannel;
    if (!channel || channel->state() != rtc::DataChannelState::open) {
        return;
    }
    m_reliableQueue.drain([&channel](const QString &text) {
        if (channel) {
            channel->send(text);
        }
    });
}

void ViewerSessionController::flushRealtimeQueue()
{
    QPointer<rtc::DataChannel> channel = m_realtimeChannel;
    if (!channel || channel->state() != rtc::DataChannelState::open) {
        return;
    }
    m_realtimeQueue.drain([&channel](const QString &text) {
        if (channel) {
            channel->send(text);
        }
    });
}

void ViewerSessionController::restartKeepAlive()
{
    // Stopped in any case, so that a changed interval takes effect and a value of 0 turns the
    // keep-alive off.
    m_keepAliveTimer.stop();
    // Only while the reliable channel is open: keep-alives queued before it would go out as a stale burst.
    const bool open = m_reliableChannel && m_reliableChannel->state() == rtc::DataChannelState::open;
    // The setting is in seconds and the timer in milliseconds: 30 becomes 30000.
    if (m_applied.keepAliveSeconds > 0 && !m_disposed && open) {
        m_keepAliveTimer.start(m_applied.keepAliveSeconds * 1000);
    }
}

void ViewerSessionController::sendKeepAlive()
{
    sendReliable(encode(Json{{"type", "session-keepalive"}, {"ts", QDateTime::currentMSecsSinceEpoch()}}));
}

void ViewerSessionController::sendSessionSettings()
{
    // The host gets the settings as the view supplied them, not the values derived from them in
    // m_applied.
    const SessionSettings &settings = m_params.settings ? *m_params.settings : defaultSessionSettings();
    sendReliable(encode(Json{{"type", "session-settings"}, {"settings", sessionSettingsToJson(settings)}}));
}

void ViewerSessionController::sendCursorVisibility()
{
    // The message states the opposite of the setting: hideHostCursor true goes out as "visible"
    // false.
    sendReliable(encode(Json{{"type", "cursorVisibility"}, {"visible", !m_applied.hideHostCursor}}));
}

void ViewerSessionController::applyViewerSettings(const std::optional<SessionSettings> &settings, bool send)
{
    // Comes before the steps below because restartKeepAlive() and sendCursorVisibility() read
    // m_applied.
    m_applied = applyViewerSettingsValues(settings ? *settings : defaultSessionSettings());
    m_input.setSettings(m_applied);
    restartKeepAlive();
    if (send) {
        sendCursorVisibility();
        sendSessionSettings();
    }
}

QCoro::Task<> ViewerSessionController::scheduleViewerReconnect()
{
    // m_reconnecting admits one reconnect at a time: when "disconnected" is followed by "failed",
    // both call this and the second call returns here.
    if (!m_applied.autoReconnect || m_reconnecting || !mounted() || m_endedForGood) {
        co_return;
    }
    QPointer<ViewerSessionController> self(this);
    // Stays true until connectViewer() has returned, since that reads it to choose a silent
    // request.
    m_reconnecting = true;
    rebuild([this] {
        m_statusText = QStringLiteral("Baglanti yeniden kuruluyor...");
        m_failed = false;
    });
    co_await QCoro::sleepFor(std::chrono::milliseconds(m_reconnectDelayMs));
    if (!self) {
        co_return;
    }
    // The host left or the session failed for good meanwhile: that outcome stays on screen. ICE
    // came back by itself: the working connection stays.
    if (!mounted() || m_endedForGood || m_iceConnected) {
        // The early exits have to clear the flag, or a later loss would find a reconnect that
        // seems to be pending and start none.
        m_reconnecting = false;
        co_return;
    }
    co_await teardownViewerSession();
    if (!self) {
        co_return;
    }
    // Asked again because the session can be disposed or ended while the teardown waits for the
    // socket.
    if (!mounted() || m_endedForGood) {
        m_reconnecting = false;
        co_return;
    }
    // Returns when the request has been sent or the attempt has failed, not when the picture is
    // back.
    co_await connectViewer();
    // From here on the new connection's own failures schedule the next attempt.
    if (self) {
        m_reconnecting = false;
    }
}

QCoro::Task<> ViewerSessionController::teardownViewerSession()
{
    // The connection goes before the socket's close is awaited: ICE events and input arriving
    // meanwhile find nothing to act on.
    ++m_connectGeneration;
    m_iceConnected = false;
    m_reliableQueue.clear();
    m_realtimeQueue.clear();
    // Reset before the channels close, so that a message this may produce still has an open
    // channel to go out on.
    m_input.reset();
    // With the pointers cleared, sendReliable() and sendRealtime() queue their texts instead of
    // using a closed channel, and onReliableChannelOpen() rejects a late signal from the old one.
    for (QPointer<rtc::DataChannel> *channel :
         {&m_reliableChannel, &m_realtimeChannel, &m_filesChannel, &m_clipboardChannel}) {
        if (*channel) {
            (*channel)->close();
        }
        channel->clear();
    }
    m_keepAliveTimer.stop();
    m_bannerTimer.stop();
    m_bannerText.reset();
    m_bannerProgress.reset();
    m_bannerIsError = false;
    if (m_peerConnection) {
        // The member is cleared before close(), so events raised by closing fail the comparison in
        // their handlers. deleteLater() keeps the object valid for calls of its own that may still
        // be on the stack.
        rtc::PeerConnection *peer = m_peerConnection;
        m_peerConnection.clear();
        peer->close();
        peer->deleteLater();
    }
    m_remoteTrack.clear();
    m_parkedTrack.clear();
    // Sent after m_remoteTrack is cleared, so that remoteTrack() agrees with the null the view
    // receives.
    if (m_rendererReady) {
        Q_EMIT remoteTrackChanged(nullptr);
    }
    // Last, so that a reconnect opens signaling only after the old socket is closed. No member is
    // read after this await, so the check for a destroyed controller is left to the callers.
    co_await m_signaling->closeSignaling();
}

void ViewerSessionController::showSessionBanner(const QString &text, bool isError, bool autoHide,
                                                std::optional<double> progress)
{
    if (!mounted()) {
        return;
    }
    // Stops the countdown of an earlier banner, which would otherwise clear the new one too soon.
    // Without autoHide the new banner stays until it is replaced or the session is torn down.
    m_bannerTimer.stop();
    rebuild([&] {
        m_bannerText = text;
        m_bannerProgress = progress;
        m_bannerIsError = isError;
    });
    if (autoHide) {
        m_bannerTimer.start();
    }
}

void ViewerSessionController::onViewerSessionCommand(const ViewerSessionCommandEvent &event)
{
    if (!mounted() || event.sessionId != m_params.id) {
        return;
    }
    // File transfer and recording are not part of this build yet.
    qCInfo(lcViewer) << "[Viewer] command not available yet:" << static_cast<int>(event.command);
}

} // namespace lumo
