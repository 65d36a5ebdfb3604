/*
 * Drives the sharing side of a remote desktop session, from creating it to tearing it down. The
 * share button creates a session and opens signaling; a viewer's connect request then leads
 * through consent, source picking and capture to a peer connection whose offer goes out over
 * signaling. Answers, candidates and viewer settings come back as messages and act on the current
 * peer. Coroutines here can outlive the page or the share, so they recheck a guarded pointer,
 * pageShown() and m_shareGeneration after suspending. Ending a share goes through stopSharing,
 * which invalidates work in flight before it closes signaling.
 */
#include "remote/host/host_page_state.h"

#include "ui/animation_curves.h"
#include "core/async.h"
#include "ui/confirm_dialog.h"
#include "ui/overlay_host.h"
#include "core/remote_log.h"
#include "ui/toast_service.h"
#include "platform/stack_trace/stack_trace.h"
#include "remote/host/capture_source_picker.h"
#include "remote/host/connection_request_dialog.h"
#include "remote/session/host_input_channel.h"
#include "remote/session/input_injector.h"
#include "remote/session/host_data_channels.h"
#include "remote/session/host_key.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/sender_parameters.h"
#include "remote/session/signaling_channel.h"
#include "remote/session/signaling_messages.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QVariantAnimation>
#include <QWidget>

namespace lumo {

Q_LOGGING_CATEGORY(lcHost, "lumo.remote.host")

namespace {

const QString kIdleStatus = QStringLiteral("Paylasima baslamak icin oturum olusturun.");
// Goes to the viewer as the refusal reason, both while the consent dialog is open and while a
// share is running.
const QString kBusyReason = QStringLiteral("Host su an baska bir paylasimda.");

// 128 bits from the system generator, as hex.
QByteArray newResumeToken()
{
    // Left uninitialized because fillRange overwrites the whole buffer: 16 bytes are 4 quint32
    // values, and the hex form is 32 characters. The length has to stay a multiple of 4, or the
    // division would leave trailing bytes unset.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

// Compares without an early exit, so the time taken says nothing about how much of a guess matched.
bool sameToken(const QByteArray &expected, const QByteArray &given)
{
    // An empty expected token means no viewer holds a resume right, as after a stop. Without this
    // test two empty tokens would compare as equal and let a viewer in without consent.
    if (expected.isEmpty() || expected.size() != given.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Equal bytes give 0 and leave the sum as it was; 'a' against 'b' (0x61 ^ 0x62) gives
        // 0x03, and OR never clears a bit again, so one mismatch anywhere keeps the result
        // non-zero.
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

// Builds the reply to a connect request. The second argument changes meaning with the first: the
// resume token when approved, the text of the refusal otherwise.
Json decision(bool approved, const QString &reasonOrToken)
{
    ConnectDecisionMessage message;
    message.approved = approved;
    if (approved) {
        message.resumeToken = reasonOrToken;
    } else {
        message.reason = reasonOrToken;
    }
    return message.toJson();
}

} // namespace

// Sets up the two single-shot timers and the default prompts; nothing touches the network until
// the share button is pressed. The prompts are stored as callables, and the share flow calls them
// only through m_consentPrompt and m_sourcePrompt.
HostPageState::HostPageState(std::shared_ptr<RemoteSessionApi> sessionApi, QWidget *page, QObject *parent)
    : QObject(parent), m_page(page), m_sessionApi(std::move(sessionApi)), m_signaling(new SignalingChannel(this)),
      m_statusText(kIdleStatus)
{
    m_bannerTimer.setSingleShot(true);
    m_bannerTimer.setInterval(4000);
    connect(&m_bannerTimer, &QTimer::timeout, this, [this] {
        if (pageShown()) {
            rebuild([this] {
                m_bannerText.reset();
                m_bannerProgress.reset();
                m_bannerIsError = false;
            });
        }
    });
    m_resumeGraceTimer.setSingleShot(true);
    m_resumeGraceTimer.setInterval(kResumeGraceMs);
    // Fires when an admitted viewer left and did not come back with its token in time;
    // handleConnectRequest stops the timer when it does.
    connect(&m_resumeGraceTimer, &QTimer::timeout, this, [this] {
        if (pageShown()) {
            spawn(stopSharing(true));
        }
    });
    m_consentPrompt = [](QWidget *context) { return showConnectionRequestDialog(context); };
    m_sourcePrompt = [](QWidget *context, PickerCancel cancel) { return showCaptureSourcePicker(context, cancel); };
}

HostPageState::~HostPageState()
{
    // The page may go before its stop finished: never leave a key held or the pointer hidden.
    if (m_inputTouched) {
        releaseInput();
    }
}

rtc::PeerConnection *HostPageState::peerConnection() const
{
    return m_peerConnection;
}

// Turns false as soon as disposeHostPage has run, although this object and its coroutines may live
// on for a while. Code that touches the widget or shows a toast has to ask here first, and again
// after a co_await.
bool HostPageState::pageShown() const
{
    return m_page && !m_disposed;
}

// Applies the change and then emits changed() once, so listeners see related fields updated
// together. The callback runs before this returns, which is why callers may capture their locals
// by reference.
void HostPageState::rebuild(const std::function<void()> &change)
{
    change();
    Q_EMIT changed();
}

void HostPageState::initHostPage()
{
    m_entryAnimation = new QVariantAnimation(this);
    m_entryAnimation->setDuration(600);
    m_entryAnimation->setEasingCurve(curves::easeOut());
    m_entryAnimation->setStartValue(0.0);
    m_entryAnimation->setEndValue(1.0);
    rebuild([this] { m_statusText = kIdleStatus; });
    m_entryAnimation->start();
}

// Can be called more than once; only the first call does anything. The object itself stays alive,
// so the stop started at the end can still finish.
void HostPageState::disposeHostPage()
{
    if (m_disposed) {
        return;
    }
    // Set before stopSharing runs, so that pageShown() is already false there: the stop then
    // neither calls the picker's cancel function nor resets the session fields for a page that is
    // going away.
    m_disposed = true;
    m_bannerTimer.stop();
    m_resumeGraceTimer.stop();
    if (m_entryAnimation != nullptr) {
        m_entryAnimation->stop();
        m_entryAnimation->deleteLater();
        m_entryAnimation = nullptr;
    }
    spawn(stopSharing(false));
}

void HostPageState::setHostStatus(const QString &text)
{
    rebuild([&] { m_statusText = text; });
}

void HostPageState::toggleHostPasswordMask()
{
    rebuild([this] { m_passwordVisible = !m_passwordVisible; });
}

void HostPageState::setHostFileSendBusy(bool busy)
{
    rebuild([&] { m_fileSendBusy = busy; });
}

void HostPageState::showHostStatusBanner(const QString &text, bool error, bool autoHide, std::optional<double> progress)
{
    if (!pageShown()) {
        return;
    }
    // Stopped first, so the countdown of an earlier banner can't hide this one too soon. A banner
    // without autoHide stays until another replaces it or the share stops.
    m_bannerTimer.stop();
    rebuild([&] {
        m_bannerText = text;
        // Progress is clamped to 0..1, so 1.4 is stored as 1.0 and -0.2 as 0.0. No value stays no
        // value, which is different from a progress of 0.
        m_bannerProgress = progress ? std::optional<double>(qBound(0.0, *progress, 1.0)) : std::nullopt;
        m_bannerIsError = error;
    });
    if (autoHide) {
        m_bannerTimer.start();
    }
}

// Sends without letting a failure reach the caller: an exception is logged and swallowed. Teardown
// depends on this, since stopSharing sends a message before it releases the peer and must get past
// a broken connection.
void HostPageState::sendSignal(const Json &message)
{
    try {
        m_signaling->sendSignal(message);
    } catch (const std::exception &error) {
        qCWarning(lcHost) << "[Host] signal not sent:" << error.what();
    }
}

// Creates a session when there is none, and otherwise asks before stopping the one that exists. A
// session without a viewer counts as something to stop too, since m_sessionId alone is enough.
QCoro::Task<> HostPageState::onShareButton()
{
    if (m_creatingSession) {
        // A second press while the session is being created would create a second session.
        co_return;
    }
    if (m_sessionId || m_sharing) {
        QPointer<HostPageState> self(this);
        ConfirmDialogOptions options;
        options.title = QStringLiteral("Paylasimi Durdur");
        options.message = QStringLiteral("Ekran paylasimini durdurmak istediginizden emin misiniz?");
        options.confirmLabel = QStringLiteral("Evet, Durdur");
        options.icon = Glyph::stop;
        options.destructive = true;
        const std::optional<bool> confirmed = co_await showConfirmDialog(m_page, options);
        // The dialog may stay open for long, so the object is checked before any member is used.
        // Comparing with true treats a dialog that gave no answer like a refusal.
        if (!self || confirmed != true) {
            co_return;
        }
        co_await stopSharing(true);
        co_return;
    }
    co_await createSessionAndConnect();
}

// Loads the host key, creates the session with it and connects the signaling. m_creatingSession is
// set before the first suspension, which closes the gap in which a second press could start
// another session. Failures from these steps end in the single catch below.
QCoro::Task<> HostPageState::createSessionAndConnect()
{
    QPointer<HostPageState> self(this);
    m_creatingSession = true;
    setHostStatus(QStringLiteral("Oturum olusturuluyor..."));
    // Remembers which session this run created, so the catch can tell a real failure from a
    // session the user has stopped in the meantime.
    std::optional<QString> createdId;
    try {
        const QString key = co_await loadOrCreateHostKey(m_hostKey.value_or(QString()));
        if (!self) {
            co_return;
        }
        if (!pageShown()) {
            m_creatingSession = false;
            co_return;
        }
        m_hostKey = key;
        // The local shared_ptr lives in the coroutine frame and keeps the API object alive until
        // the request returns, even if this object is destroyed first.
        std::shared_ptr<RemoteSessionApi> api = m_sessionApi;
        const CreatedSession created = co_await api->createSession(key);
        if (!self) {
            co_return;
        }
        // Cleared before the signaling connects, because onShareButton ignores presses while it is
        // set and the user has to be able to stop during the connect.
        m_creatingSession = false;
        if (!pageShown()) {
            co_return;
        }
        createdId = created.sessionId;
        // From here the main button offers to stop this session, also while the signaling connects.
        rebuild([&] {
            m_sessionId = created.sessionId;
            m_code = created.code;
            m_password = created.password;
            m_statusText = QStringLiteral("Kod ve sifreyi karsi tarafa verin.");
        });
        co_await connectHostSignaling();
        if (!self) {
            co_return;
        }
        if (pageShown()) {
            showToast(m_page, QStringLiteral("Oturum olusturuldu!"), ToastType::success);
        }
    } catch (const std::exception &error) {
        if (!self) {
            co_return;
        }
        m_creatingSession = false;
        // Example: session A was created and the user pressed stop during the connect.
        // resetHostSession emptied m_sessionId, so it no longer equals A and the connect error
        // stays silent.
        if (createdId && m_sessionId != createdId) {
            // The user stopped the session while it was connecting; nothing failed for them.
            co_return;
        }
        setHostStatus(QStringLiteral("Oturum acilamadi: ") + QString::fromUtf8(error.what()));
        if (pageShown()) {
            showToast(m_page, QStringLiteral("Oturum acilamadi!"), ToastType::error);
        }
    }
}

// Opens the signaling for the current session and hands incoming messages and errors to this
// object. The callbacks hold a guarded pointer instead of a bare this, so one that arrives after
// destruction does nothing.
QCoro::Task<> HostPageState::connectHostSignaling()
{
    if (!m_sessionId) {
        co_return;
    }
    QPointer<HostPageState> self(this);
    auto onMessage = [self](const Json &message) {
        if (self) {
            self->onHostSignalingMessage(message);
        }
    };
    auto onError = [self](const QString &error) {
        if (self) {
            self->onHostSignalingError(error);
        }
    };
    // Copied out of the optional, because a stop during the connect resets m_sessionId while the
    // call may still be using the text.
    const QString sessionId = *m_sessionId;
    const QString role = QStringLiteral("host");
    co_await m_signaling->connectSignaling(sessionId, role, onMessage, onError);
}

// Only reports the error to the client log. The share goes on, and its state is changed by the
// peer connection or by a stop, not from here.
void HostPageState::onHostSignalingError(const QString &error)
{
    Json context{{"sessionId", m_sessionId ? Json(toUtf8(*m_sessionId)) : Json(nullptr)}};
    spawn(sendClientLog(QStringLiteral("warning"), QStringLiteral("Signaling WebSocket stream error (host): ") + error,
                        context));
}

// Routes a message by type and by whether a peer exists. Connect requests are handled in either
// case; the rest is held in reduced form until buildPeerConnection has made a peer, and acted on
// directly after that.
void HostPageState::onHostSignalingMessage(const Json &message)
{
    if (!pageShown()) {
        return;
    }
    const QString type = signalingMessageType(message);
    if (type == QLatin1String(ConnectRequestMessage::kType)) {
        spawn(handleConnectRequest(message));
    } else if (m_peerConnection == nullptr) {
        holdEarlySignal(message);
    } else {
        handleHostSignal(message);
    }
}

void HostPageState::holdEarlySignal(const Json &message)
{
    // Answers and candidates before the offer belong to an earlier one and are dropped anyway; only
    // a viewer that left and the peer's latest recording state still matter once there is a peer.
    const QString type = signalingMessageType(message);
    try {
        if (type == QLatin1String(PeerDisconnectedMessage::kType)) {
            if (PeerDisconnectedMessage::fromJson(message).role == QLatin1String("viewer")) {
                m_viewerLeftEarly = true;
            }
        } else if (type == QLatin1String(RecordStateMessage::kType)) {
            // Overwrites what was held before: of "started" followed by "stopped" only "stopped"
            // is replayed.
            m_earlyRecordState = RecordStateMessage::fromJson(message, SignalingRole::host);
        }
    } catch (const SignalingMessageError &error) {
        qCWarning(lcHost) << "[Host] dropped message:" << error.what();
    }
}

// Called by buildPeerConnection once the new peer is in place. Both held values are taken out
// before their handlers run, so neither can be replayed twice.
void HostPageState::replayEarlySignals()
{
    if (m_peerConnection == nullptr || !pageShown()) {
        return;
    }
    // The recording state goes first: a replayed leave can end the share, and stopSharing would
    // discard a state that is still held.
    if (const std::optional<RecordStateMessage> state = std::exchange(m_earlyRecordState, std::nullopt)) {
        onPeerRecordState(*state);
    }
    if (std::exchange(m_viewerLeftEarly, false)) {
        onViewerLeft();
    }
}

// Acts on messages for the existing peer. Parsing and dispatch sit in one try block, so a
// malformed message is logged and dropped without disturbing the share.
void HostPageState::handleHostSignal(const Json &message)
{
    if (!pageShown() || m_peerConnection == nullptr) {
        return;
    }
    const QString type = signalingMessageType(message);
    qCInfo(lcHost).noquote() << "[Host] onSignal: type=" + type;
    if (!m_offerSent && (type == QLatin1String(AnswerMessage::kType) || type == QLatin1String(IceMessage::kType))) {
        // Nothing can answer an offer that hasn't gone out yet: these belong to an earlier one
        // (the relay's snapshot for a resumed viewer, say).
        return;
    }
    try {
        if (type == QLatin1String(AnswerMessage::kType)) {
            const QString sdp = AnswerMessage::fromJson(message).sdp;
            // Two answers in a row must not both start applying: the flag is set before the first awaits.
            if (!sdp.isEmpty() && !m_answerApplied && !m_answerPending) {
                m_answerPending = true;
                spawn(applyAnswer(sdp));
            }
        } else if (type == QLatin1String(IceMessage::kType)) {
            const IceMessage ice = IceMessage::fromJson(message);
            if (ice.isUsedByHost()) {
                spawn(applyRemoteIceCandidate(ice.candidate));
            }
        } else if (type == QLatin1String(RecordStateMessage::kType)) {
            onPeerRecordState(RecordStateMessage::fromJson(message, SignalingRole::host));
        } else if (type == QLatin1String(PeerDisconnectedMessage::kType)) {
            if (PeerDisconnectedMessage::fromJson(message).role == QLatin1String("viewer")) {
                onViewerLeft();
            }
        }
    } catch (const SignalingMessageError &error) {
        qCWarning(lcHost) << "[Host] dropped message:" << error.what();
    }
}

void HostPageState::onPeerRecordState(const RecordStateMessage &state)
{
    // A peer repeating its state must not pile up toasts and desktop notifications.
    if (state.state == m_peerRecordState) {
        return;
    }
    // Stored before the toasts, whatever the state is. stopSharing clears it, so a "started" in
    // the next share is announced again although the last share ended in the same state.
    m_peerRecordState = state.state;
    if (state.state == QLatin1String("started")) {
        showToast(m_page, state.by + QStringLiteral(" tarafi oturumu kayda baslatti."), ToastType::info);
    } else if (state.state == QLatin1String("stopped")) {
        showToast(m_page, state.by + QStringLiteral(" tarafi kaydi durdurdu."), ToastType::info);
    }
}

void HostPageState::onViewerLeft()
{
    showToast(m_page, QStringLiteral("Viewer baglantidan ayrildi."), ToastType::warning);
    // Nobody is there to let go of what they held: a held key would repeat until the session ends.
    releaseInput();
    // An admitted viewer that reconnects (a dropped line, a tab moved to its own window) comes back
    // with its token; only when it doesn't does the session end.
    if (m_viewerAdmitted && m_sharing) {
        // Starting a running timer restarts it, so a second leave gives the viewer the full grace
        // period again. Capture and peer stay as they are during the wait.
        m_resumeGraceTimer.start();
        return;
    }
    spawn(stopSharing(true));
}

// Decides about a viewer in a fixed order: busy while a consent dialog is open, resumed without
// asking if it presents the current token, busy if a share is running, and otherwise asked about.
// The message is taken by value because the coroutine outlives the reference its caller was given.
QCoro::Task<> HostPageState::handleConnectRequest(Json message)
{
    if (!pageShown()) {
        co_return;
    }
    if (m_consentDialogOpen) {
        // Someone else asks while the user is still deciding: answer, so that viewer isn't left waiting.
        sendSignal(decision(false, kBusyReason));
        co_return;
    }
    const ConnectRequestMessage request = ConnectRequestMessage::fromJson(message);
    if (request.silentReconnect && m_sharing && m_viewerAdmitted &&
        sameToken(m_resumeToken, request.resumeToken.toUtf8())) {
        m_resumeGraceTimer.stop();
        // The viewer that left is back: its leave must not end the share once the peer exists.
        m_viewerLeftEarly = false;
        // A token is good for one resume. A viewer that returns with T1 receives T2 in the
        // approval, and a second request with T1 falls through to the busy reply.
        m_resumeToken = newResumeToken();
        sendSignal(decision(true, QString::fromLatin1(m_resumeToken)));
        setHostStatus(QStringLiteral("Bagli viewer oturumu detached pencereye tasindi."));
        co_await resumeShare();
        co_return;
    }
    if (m_sharing) {
        sendSignal(decision(false, kBusyReason));
        co_return;
    }

    // Whatever arrived before this request belongs to an earlier viewer (one that was refused and
    // left, say) and must not act on this share; what arrives from now on is this viewer's.
    m_viewerLeftEarly = false;
    m_earlyRecordState.reset();
    QPointer<HostPageState> self(this);
    // Set before the prompt is awaited, so a request arriving while the dialog is open gets the
    // busy reply instead of a second dialog.
    rebuild([this] { m_consentDialogOpen = true; });
    std::optional<ConnectionRequestResult> result;
    try {
        // Called through a local copy, which lives in the coroutine frame for as long as the
        // dialog runs. If the prompt throws, result stays empty and counts as a refusal below.
        ConsentPrompt prompt = m_consentPrompt;
        result = co_await prompt(m_page);
    } catch (const std::exception &error) {
        qCWarning(lcHost) << "[Host] consent dialog failed:" << error.what();
    }
    if (!self) {
        co_return;
    }
    rebuild([this] { m_consentDialogOpen = false; });
    if (!pageShown()) {
        co_return;
    }
    if (!result || !result->accepted) {
        const QString reason = result && result->reason ? *result->reason : QString::fromLatin1(kConsentRefusedReason);
        sendSignal(decision(false, reason));
        setHostStatus(reason);
        co_return;
    }
    // Admission and token are recorded before the approval goes out, so they are in place when the
    // viewer learns its token and may have to reconnect with it.
    m_viewerAdmitted = true;
    m_resumeToken = newResumeToken();
    sendSignal(decision(true, QString::fromLatin1(m_resumeToken)));
    setHostStatus(QStringLiteral("Paylasim basliyor..."));
    co_await startSharing();
}

// Takes an approved viewer from source picking to a sent offer. Each run has its own generation
// number; a stop or a resume raises the counter, and the run then quits at its next check without
// reporting anything.
QCoro::Task<> HostPageState::startSharing()
{
    if (!m_sessionId) {
        co_return;
    }
    QPointer<HostPageState> self(this);
    const quint64 generation = ++m_shareGeneration;
    // The guarded pointer has to come first: the remaining tests use this and may only run while
    // the object exists. Example: a run with generation 1 waits in the picker, a stop raises the
    // counter to 2, and the check fails when the picker returns.
    auto current = [this, self, generation] { return self && pageShown() && m_shareGeneration == generation; };
    rebuild([this] {
        m_statusText = QStringLiteral("Ekran hazirlaniyor...");
        // True from the picker onwards, not only once a picture flows, so other viewers are
        // refused as busy meanwhile.
        m_sharing = true;
    });
    std::optional<QString> failure;
    QString stackTrace;
    try {
        SourcePrompt prompt = m_sourcePrompt;
        // An empty function shared with the prompt. stopSharing calls whatever has been stored in
        // it by then, which lets a stop close a picker that is still open.
        m_pickerCancel = std::make_shared<std::function<void()>>();
        const PickerCancel cancel = m_pickerCancel;
        const QPointer<CaptureSource> source = co_await prompt(m_page, cancel);
        // Returns without touching m_pickerCancel: the stop has already taken it, and by now the
        // member may belong to a newer share.
        if (!current()) {
            co_return;
        }
        m_pickerCancel.reset();
        // No source means the user backed out, which is not an error. The viewer is told and loses
        // its admission and token, but session and signaling stay, so a new request can be asked
        // about under the same code.
        if (source.isNull()) {
            ShareStateMessage rejected;
            rejected.state = QStringLiteral("rejected");
            rejected.reason = QStringLiteral("Host ekran paylasimini secmedi veya iptal etti.");
            sendSignal(rejected.toJson());
            m_viewerAdmitted = false;
            m_resumeToken.clear();
            rebuild([this] {
                m_statusText = QStringLiteral("Ekran paylasimi iptal edildi.");
                m_sharing = false;
            });
            co_return;
        }
        const CapturedStream stream = co_await captureSelectedSource(double(m_sessionValues.targetFps), source);
        if (!current()) {
            co_return;
        }
        // Kept for the whole share. resumeShare takes it, together with an existing peer, as the
        // sign that the share can be offered again without another pick.
        m_localStream = stream;
        co_await ensureIceConfig();
        if (!current()) {
            co_return;
        }
        co_await buildPeerConnection(generation);
        if (!current()) {
            co_return;
        }
        setHostStatus(QStringLiteral("Karsi taraf bekleniyor..."));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        stackTrace = QString::fromStdString(platform::currentStackTrace());
    }
    // Handled after the try block because C++ doesn't allow co_await inside a catch handler. A run
    // whose generation is outdated drops its error here.
    if (failure && self && m_shareGeneration == generation) {
        co_await failShare(*failure, stackTrace);
    }
}

QCoro::Task<> HostPageState::failShare(QString text, QString stackTrace)
{
    // Whatever failed belonged to the current share; a stopped or replaced share reports nothing.
    Json context{{"sessionId", m_sessionId ? Json(toUtf8(*m_sessionId)) : Json(nullptr)}, {"phase", "startShare"}};
    // The log entry takes its session id, and the viewer its message, before the stop below, which
    // resets the id and closes the signaling.
    spawn(
        sendClientLog(QStringLiteral("error"), QStringLiteral("Paylasim baslatilamadi: ") + text, context, stackTrace));
    ShareStateMessage failed;
    failed.state = QStringLiteral("failed");
    failed.reason = QStringLiteral("Host ekran paylasimini baslatmadi veya iptal etti.");
    sendSignal(failed.toJson());
    // The stop tears down at once and then only closes the signaling: not waited for, so a share
    // started meanwhile never gets this one's failure shown over it.
    spawn(stopSharing(true));
    if (!pageShown()) {
        co_return;
    }
    // Written after stopSharing has put back the idle text; in the opposite order the reset would
    // wipe out the reason before the user could read it.
    rebuild([&] {
        m_statusText = QStringLiteral("Basarilamadi: ") + text;
        m_sharing = false;
    });
    showToast(m_page, QStringLiteral("Paylasim baslatilamadi!"), ToastType::error);
}

// Fetches the ICE configuration once and keeps it for later shares. If two fetches overlap, the
// first to finish is kept. A failed fetch throws into startSharing, which reports it as a failed
// share.
QCoro::Task<> HostPageState::ensureIceConfig()
{
    if (m_iceConfig) {
        co_return;
    }
    QPointer<HostPageState> self(this);
    std::shared_ptr<RemoteSessionApi> api = m_sessionApi;
    Json config = co_await api->fetchIceConfig();
    if (self && !m_iceConfig) {
        m_iceConfig = std::move(config);
    }
}

// Creates a peer for the given generation and sends its offer. Channels and the video track are
// added before createOffer so that the offer describes them. startSharing and resumeShare both end
// up here; they catch what it throws, and need m_localStream set beforehand.
QCoro::Task<> HostPageState::buildPeerConnection(quint64 generation)
{
    QPointer<HostPageState> self(this);
    auto current = [this, self, generation] { return self && pageShown() && m_shareGeneration == generation; };

    auto *peer = new rtc::PeerConnection(rtc::RtcConfiguration::fromJson(m_iceConfig.value_or(Json::object())), this);
    m_peerConnection = peer;
    m_offerSent = false;
    // Candidates of a former peer would be wrong in the new negotiation, so the list starts empty
    // and fills only from this peer.
    m_unsentLocalCandidates.clear();
    replayEarlySignals();
    if (!current() || peer != m_peerConnection) {
        // A leave replayed just now ended the share.
        co_return;
    }

    const QList<HostDataChannelSpec> &specs = hostDataChannels();
    for (const HostDataChannelSpec &spec : specs) {
        rtc::DataChannel *channel = peer->createDataChannel(spec.label, spec.init);
        // Only the two input channels get handlers here. The file and clipboard channels are just
        // remembered, so that closeDataChannels can find them.
        if (spec.label == QLatin1String(kInputReliableLabel) || spec.label == QLatin1String(kInputRealtimeLabel)) {
            const QString label = spec.label;
            connect(channel, &rtc::DataChannel::messageReceived, this,
                    [this](const QByteArray &data, bool isBinary) { onHostInputChannelMessage(data, isBinary); });
            connect(channel, &rtc::DataChannel::stateChanged, this, [label](rtc::DataChannelState state) {
                qCInfo(lcHost).noquote() << "[Host] " + label + " state: " + rtc::stateName(state);
            });
            // Keys and buttons held when the channel went away would otherwise stay down on this desktop.
            connect(channel, &rtc::DataChannel::closed, this, [this] { releaseInput(); });
            (spec.label == QLatin1String(kInputReliableLabel) ? m_reliableChannel : m_realtimeChannel) = channel;
        } else if (spec.label == QLatin1String(kFilesLabel)) {
            m_filesChannel = channel;
        } else if (spec.label == QLatin1String(kClipboardLabel)) {
            m_clipboardChannel = channel;
        }
    }

    // The handler remembers its own peer and compares it with the current one, so a late signal
    // from a replaced peer can't send candidates into the new negotiation.
    connect(peer, &rtc::PeerConnection::localIceCandidate, this, [this, peer](const rtc::IceCandidateInit &candidate) {
        if (peer == m_peerConnection) {
            onHostLocalIceCandidate(candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex);
        }
    });
    connect(peer, &rtc::PeerConnection::iceConnectionStateChanged, this, [this, peer](rtc::IceConnectionState state) {
        if (peer == m_peerConnection) {
            onHostIceConnectionState(state);
        }
    });
    connect(peer, &rtc::PeerConnection::errorOccurred, this,
            [](const QString &error) { qCWarning(lcHost).noquote() << "[Host] engine error: " + error; });

    peer->addVideoTrack(m_localStream->video, m_localStream->id);
    // Limits are set before the offer, so the first frames already follow the session's values;
    // they are applied again once ICE connects.
    co_await applySenderEncodings();
    if (!current()) {
        co_return;
    }
    const rtc::SessionDescription offer = co_await peer->createOffer();
    if (!current()) {
        co_return;
    }
    // Setting the local description starts candidate gathering, so candidates can turn up before
    // the offer below has been sent. onHostLocalIceCandidate queues them until m_offerSent is
    // true.
    co_await peer->setLocalDescription(offer);
    if (!current()) {
        co_return;
    }
    OfferMessage message;
    message.sdp = offer.sdp;
    sendSignal(message.toJson());
    // Answer state starts over with each offer: until an answer to this one is applied, remote
    // candidates are passed to the buffer as not yet usable.
    m_answerApplied = false;
    m_answerPending = false;
    m_remoteCandidates.clear();
    // The relay forgets candidates stored before a new offer: ours go out after it.
    m_offerSent = true;
    // m_offerSent is already true here, so these calls send. Were it still false, the candidates
    // would land in the queue again and never leave.
    const QList<rtc::IceCandidateInit> early = std::exchange(m_unsentLocalCandidates, {});
    for (const rtc::IceCandidateInit &candidate : early) {
        onHostLocalIceCandidate(candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex);
    }
}

void HostPageState::onHostLocalIceCandidate(const QString &candidate, std::optional<QString> sdpMid,
                                            std::optional<int> sdpMLineIndex)
{
    if (candidate.isEmpty() || !m_sessionId) {
        return;
    }
    if (!m_offerSent) {
        m_unsentLocalCandidates.append(rtc::IceCandidateInit{candidate, sdpMid, sdpMLineIndex});
        return;
    }
    IceMessage message;
    message.candidate = PendingIceCandidate{candidate, sdpMid, sdpMLineIndex};
    message.sender = IceSender::host;
    sendSignal(message.toJson());
}

// Adds a viewer candidate to the peer, or leaves it with m_remoteCandidates while no answer is
// applied: WebRTC rejects candidates that come before the remote description. applyAnswer adds the
// held ones later.
QCoro::Task<> HostPageState::applyRemoteIceCandidate(PendingIceCandidate candidate)
{
    QPointer<rtc::PeerConnection> peer = m_peerConnection;
    if (peer == nullptr || !pageShown()) {
        co_return;
    }
    if (m_remoteCandidates.arrive(candidate, m_answerApplied) != RemoteCandidateBuffer::Arrival::apply) {
        co_return;
    }
    QPointer<HostPageState> self(this);
    try {
        rtc::IceCandidateInit init{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
        co_await peer->addIceCandidate(init);
    } catch (const std::exception &error) {
        qCWarning(lcHost) << "[Host] remote candidate not added:" << error.what();
        // Only the buffer of the same peer may be corrected. After a resume or stop it has been
        // cleared and may already serve another negotiation.
        if (self && peer == m_peerConnection) {
            m_remoteCandidates.forget(candidate);
        }
    }
}

// Applies the viewer's answer and then the candidates that were waiting for it. handleHostSignal
// sets m_answerPending before starting this; it is cleared again on failure, so that a later
// answer can be tried.
QCoro::Task<> HostPageState::applyAnswer(QString sdp)
{
    QPointer<rtc::PeerConnection> peer = m_peerConnection;
    if (peer == nullptr || !pageShown()) {
        m_answerPending = false;
        co_return;
    }
    QPointer<HostPageState> self(this);
    try {
        rtc::SessionDescription answer{QStringLiteral("answer"), sdp};
        co_await peer->setRemoteDescription(answer);
    } catch (const std::exception &error) {
        qCWarning(lcHost) << "[Host] answer not applied:" << error.what();
        if (self && peer == m_peerConnection) {
            m_answerPending = false;
        }
        co_return;
    }
    // The null test is needed besides the comparison: once the old peer is deleted and none has
    // replaced it, both pointers are null and would compare as equal.
    if (!self || peer.isNull() || peer != m_peerConnection) {
        co_return;
    }
    // Set before the held candidates are added, so one that arrives during those awaits is no
    // longer held back in a buffer that has already been emptied.
    m_answerApplied = true;
    m_answerPending = false;
    const QList<PendingIceCandidate> pending = m_remoteCandidates.takeHeld();
    // One candidate that fails doesn't stop the rest; other network paths may still work. The peer
    // is checked after each await, since a stop or resume can replace it between two candidates.
    for (const PendingIceCandidate &candidate : pending) {
        try {
            rtc::IceCandidateInit init{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
            co_await peer->addIceCandidate(init);
        } catch (const std::exception &error) {
            qCWarning(lcHost) << "[Host] buffered candidate not added:" << error.what();
            if (self && peer == m_peerConnection) {
                m_remoteCandidates.forget(candidate);
            }
        }
        if (!self || peer.isNull() || peer != m_peerConnection) {
            co_return;
        }
    }
    if (pageShown()) {
        setHostStatus(QStringLiteral("Baglanti kuruluyor..."));
    }
}

// Turns the peer's connection state into status text, toasts and input handling. None of these
// cases stops the share: that is left to the user, the viewer's leave or a failed setup.
void HostPageState::onHostIceConnectionState(rtc::IceConnectionState state)
{
    if (!pageShown()) {
        return;
    }
    switch (state) {
    case rtc::IceConnectionState::connected:
    case rtc::IceConnectionState::completed:
        spawn(applySenderEncodings());
        rebuild([this] {
            m_peerConnected = true;
            m_statusText = QStringLiteral("Baglanti kuruldu, ekran paylasiliyor.");
        });
        showToast(m_page, QStringLiteral("Uzak baglanti kuruldu!"), ToastType::success);
        break;
    case rtc::IceConnectionState::failed: {
        Json context{{"sessionId", m_sessionId ? Json(toUtf8(*m_sessionId)) : Json(nullptr)}};
        spawn(sendClientLog(QStringLiteral("error"), QStringLiteral("WebRTC ICE failed (host)"), context));
        rebuild([this] {
            m_peerConnected = false;
            m_statusText = QStringLiteral("ICE baglantisi basarisiz!");
        });
        showToast(m_page, QStringLiteral("Baglanti kurulamadi!"), ToastType::error);
        // Without a connection no key-up can arrive from the viewer, so whatever it held is let go
        // here.
        releaseInput();
        break;
    }
    // Unlike failed, this state may recover without a new offer; connected then arrives again and
    // restores the status.
    case rtc::IceConnectionState::disconnected:
        rebuild([this] {
            m_peerConnected = false;
            m_statusText = QStringLiteral("Baglanti kesildi.");
        });
        showToast(m_page, QStringLiteral("Baglanti kesildi."), ToastType::warning);
        releaseInput();
        break;
    case rtc::IceConnectionState::closed:
        rebuild([this] { m_peerConnected = false; });
        break;
    case rtc::IceConnectionState::newState:
    case rtc::IceConnectionState::checking:
        break;
    }
}

// Writes the current session values to the video senders of the peer. It runs before an offer, on
// ICE connection and after complete viewer settings. After the first await only locals are used,
// which is why no check of this object is needed.
QCoro::Task<> HostPageState::applySenderEncodings()
{
    QPointer<rtc::PeerConnection> peer = m_peerConnection;
    if (peer == nullptr) {
        co_return;
    }
    const SenderParameterValues values =
        senderParametersFor(m_sessionValues.targetFps, m_sessionValues.resolutionScale, m_sessionValues.adaptiveQuality,
                            m_sessionValues.audioQuality);
    try {
        const QList<rtc::VideoSender *> senders = peer->senders();
        // Held as guarded pointers, because a sender can be deleted while setParameters of an
        // earlier one is awaited; the loop skips those that are gone.
        QList<QPointer<rtc::VideoSender>> guarded(senders.begin(), senders.end());
        for (const QPointer<rtc::VideoSender> &sender : guarded) {
            if (sender.isNull() || sender->trackKind() != QLatin1String("video")) {
                continue;
            }
            // The sender's parameters are read, changed and written back, so fields not set here
            // keep their values.
            rtc::RtpSendParameters parameters = sender->parameters();
            // With an empty list the loop below would have nothing to write to and the limits
            // would be lost, so one default entry is added.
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
            co_await sender->setParameters(parameters);
        }
    } catch (...) {
        // The sender keeps what it had.
    }
}

void HostPageState::onHostInputChannelMessage(const QByteArray &data, bool isBinary)
{
    // Set before the message is handed on, so the destructor knows that keys, buttons or the
    // pointer may need to be restored.
    m_inputTouched = true;
    QPointer<HostPageState> self(this);
    // The lumo:: prefix selects the free function; without it the name would resolve to this
    // member. Settings that arrive among the input come back through the callback.
    lumo::onHostInputChannelMessage(data, isBinary, [self](const Json &settings) {
        if (self) {
            self->applyViewerSettings(settings);
        }
    });
}

// Merges the viewer's settings into m_sessionValues and returns whether they were complete. Only a
// complete set is passed on to the running senders.
bool HostPageState::applyViewerSettings(const Json &settings)
{
    const bool complete = applyRemoteSessionSettings(m_sessionValues, settings);
    if (complete) {
        spawn(applySenderEncodings());
    }
    return complete;
}

void HostPageState::releaseInput()
{
    // The pointer back, as if the viewer had asked for it, then every key and button let go.
    InputInjector::instance().setHostCursorVisible(true);
    InputInjector::instance().releasePressed();
    m_inputTouched = false;
}

void HostPageState::closeDataChannels()
{
    // Iterates over the addresses of the four members so that they are emptied in place. The
    // handlers are disconnected before the close, so closing an input channel here doesn't trigger
    // releaseInput; both users of releasePeerConnection call that themselves afterwards.
    for (QPointer<rtc::DataChannel> *channel :
         {&m_reliableChannel, &m_realtimeChannel, &m_filesChannel, &m_clipboardChannel}) {
        if (!channel->isNull()) {
            (*channel)->disconnect(this);
            (*channel)->close();
        }
        *channel = nullptr;
    }
}

void HostPageState::releasePeerConnection()
{
    closeDataChannels();
    if (m_peerConnection != nullptr) {
        rtc::PeerConnection *peer = m_peerConnection;
        // Cleared before the close, so that handlers and coroutines comparing against
        // m_peerConnection see this peer as outdated straight away. Disconnecting it also keeps
        // its closed state from reaching onHostIceConnectionState. deleteLater leaves the object
        // alive for code further up the stack that is still working with it.
        m_peerConnection = nullptr;
        peer->disconnect(this);
        peer->close();
        peer->deleteLater();
    }
    // Negotiation state belongs to the peer that just went, so it is reset along with it and the
    // next offer starts clean.
    m_offerSent = false;
    m_unsentLocalCandidates.clear();
    m_answerApplied = false;
    m_answerPending = false;
    m_remoteCandidates.clear();
}

// Offers the running capture to a returning viewer through a new peer, so the user doesn't have to
// pick a source again. The higher generation makes a build still in flight quit, and input held by
// the old connection is released.
QCoro::Task<> HostPageState::resumeShare()
{
    if (!m_localStream || m_peerConnection == nullptr) {
        // Still preparing: the offer goes to the resumed viewer once the share is ready.
        co_return;
    }
    QPointer<HostPageState> self(this);
    const quint64 generation = ++m_shareGeneration;
    releasePeerConnection();
    releaseInput();
    rebuild([this] { m_peerConnected = false; });
    std::optional<QString> failure;
    QString stackTrace;
    try {
        co_await buildPeerConnection(generation);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        stackTrace = QString::fromStdString(platform::currentStackTrace());
    }
    if (failure && self && m_shareGeneration == generation && pageShown()) {
        co_await failShare(*failure, stackTrace);
    }
}

// Ends the share; refresh also returns the page to its idle state without a session. Everything up
// to closeSignaling runs without suspending, so a caller that doesn't wait still finds the share
// torn down. The cancel function is moved out of the member before use and can't be called a
// second time.
QCoro::Task<> HostPageState::stopSharing(bool refresh)
{
    // Whatever a share still has in flight is stale from here on.
    ++m_shareGeneration;
    m_resumeGraceTimer.stop();
    // Admission and token end with the share, so a viewer that reconnects later has to be approved
    // by the user again.
    m_viewerAdmitted = false;
    m_resumeToken.clear();

    // A picker still open for the share that ends would offer a choice that no longer leads anywhere.
    // Not while the page goes away: its window may be half torn down, and the picker goes with it.
    if (const PickerCancel cancel = std::exchange(m_pickerCancel, {}); cancel && *cancel && pageShown()) {
        (*cancel)();
    }

    const bool wasRecording = m_recording;
    m_recording = false;
    // Sent while the signaling is still open, so the viewer learns that the recording has ended
    // with the share.
    if (wasRecording) {
        RecordStateMessage stopped;
        stopped.state = QStringLiteral("stopped");
        stopped.by = QStringLiteral("host");
        sendSignal(stopped.toJson());
    }
    m_awaitingRecordConsent = false;

    // Torn down before the signaling closes: once the user said stop, no picture leaves and no
    // input of the viewer lands, however long the relay takes to say goodbye.
    releasePeerConnection();
    m_localStream.reset();
    m_remoteClipboardFileName.reset();
    releaseInput();
    m_bannerTimer.stop();
    m_bannerText.reset();
    m_bannerProgress.reset();
    m_bannerIsError = false;
    m_viewerLeftEarly = false;
    m_earlyRecordState.reset();
    m_peerRecordState.clear();
    Q_EMIT changed();
    if (refresh && pageShown()) {
        resetHostSession();
    }
    // Nothing after this: a new share may already have started while the close runs.
    co_await m_signaling->closeSignaling();
}

// Forgets the session and its credentials but keeps m_hostKey and m_iceConfig, which the next
// session uses again.
void HostPageState::resetHostSession()
{
    rebuild([this] {
        m_sharing = false;
        m_peerConnected = false;
        m_sessionId.reset();
        m_code.reset();
        m_password.reset();
        m_statusText = kIdleStatus;
    });
}

// Fetches a new code and password for the existing session and leaves a running share alone. The
// old credentials stay on display if the request fails.
QCoro::Task<> HostPageState::refreshCredentials()
{
    if (!m_sessionId) {
        co_return;
    }
    QPointer<HostPageState> self(this);
    const QString sessionId = *m_sessionId;
    try {
        std::shared_ptr<RemoteSessionApi> api = m_sessionApi;
        const RefreshedCredentials fresh = co_await api->refreshSessionCredentials(sessionId);
        // The id is compared because the session may have been stopped or replaced during the
        // request; the reply for the old one must not overwrite the newer code and password.
        if (!self || !pageShown() || m_sessionId != sessionId) {
            co_return;
        }
        rebuild([&] {
            m_code = fresh.code;
            m_password = fresh.password;
        });
        showToast(m_page, QStringLiteral("Kod ve sifre yenilendi!"), ToastType::success);
    } catch (const std::exception &error) {
        if (!self || !pageShown()) {
            co_return;
        }
        showToast(m_page, QStringLiteral("Yenileme basarisiz: ") + QString::fromUtf8(error.what()), ToastType::error);
    }
}

} // namespace lumo
