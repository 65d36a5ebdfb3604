/*
 * Runs a recording from the request for consent to the closed file. toggle() stores a pending
 * request id and sends the request, handleSignal() routes the reply to onDecision(), and an
 * approval leads to startRecorder(). Two members hold the state: a set m_pendingRequestId means
 * waiting for consent, a non-null m_recorder means recording. User stop, recorder failure and
 * teardown() all close the file through stopRecorder(). Coroutines that wait take a liveness token
 * first and give up once teardown() has invalidated it.
 */
#include "remote/channels/session_recorder.h"

#include "remote/session/rtc/media_recorder.h"
#include "remote/session/signaling_messages.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <stdexcept>

namespace lumo {

namespace {
Q_LOGGING_CATEGORY(lcRecorder, "lumo.remote.recording")
} // namespace

SessionRecorder::SessionRecorder(Side side, SessionRecorderHooks hooks, QObject *parent)
    : QObject(parent), m_side(side), m_hooks(std::move(hooks)), m_folder(defaultFolder())
{
    // Single shot, and onRepeat() does not restart it, so one request leads to at most one
    // timeout.
    m_repeatTimer.setSingleShot(true);
    m_repeatTimer.setInterval(kRepeatDelay);
    connect(&m_repeatTimer, &QTimer::timeout, this, &SessionRecorder::onRepeat);
}

SessionRecorder::~SessionRecorder() = default;

bool SessionRecorder::recording() const
{
    // Turns false as soon as stopRecorder() takes the pointer, even while the file is still being
    // closed.
    return m_recorder != nullptr;
}

QString SessionRecorder::defaultFolder()
{
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty()) {
        videos = QDir::home().filePath(QStringLiteral("Videos"));
    }
    return QDir(videos).filePath(QStringLiteral("Lumo"));
}

// Tries the plain name, then counts up: with "a.webm" and "a (1).webm" present, the result is "a
// (2).webm". The name is not reserved, so the file should be created right after the call.
QString SessionRecorder::uniquePath(const QString &folder, const QString &stem)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(stem + QStringLiteral(".webm"));
    for (int n = 1; QFileInfo::exists(candidate); ++n) {
        candidate = dir.filePath(QStringLiteral("%1 (%2).webm").arg(stem).arg(n));
    }
    return candidate;
}

QString SessionRecorder::by() const
{
    return m_side == Side::host ? QStringLiteral("host") : QStringLiteral("viewer");
}

// One button with three outcomes: ignored while a request is pending, stop when recording,
// otherwise a new request. The recording itself starts later, in onDecision().
QCoro::Task<> SessionRecorder::toggle()
{
    if (awaitingConsent()) {
        co_return;
    }
    if (recording()) {
        // Taken before the wait, because teardown() may run while the file closes; in that case
        // nothing more is sent or shown from here.
        const Liveness::Token alive = m_liveness.token();
        co_await stopRecorder();
        if (!alive) {
            co_return;
        }
        m_hooks.sendSignal(RecordStateMessage{.state = QStringLiteral("stopped"), .by = by()}.toJson());
        Q_EMIT notice(NoticeKind::info, QStringLiteral("Kayit durduruldu."));
        Q_EMIT stateChanged();
        co_return;
    }
    // A hook that was not set counts as no objection.
    if (const std::optional<QString> refusal = m_hooks.refusal ? m_hooks.refusal() : std::nullopt) {
        Q_EMIT notice(NoticeKind::warning, *refusal);
        co_return;
    }
    // Milliseconds since the epoch times 1000, as text: 1700000000000 becomes "1700000000000000".
    // It has to be set before sendRequest(), which sends nothing without a pending id, and the
    // decision must bring the same id back.
    m_pendingRequestId = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
    m_repeats = 0;
    Q_EMIT stateChanged();
    sendRequest(m_side == Side::host ? QStringLiteral("Host tarafi kayit baslatmak istiyor.")
                                     : QStringLiteral("Viewer tarafi kayit baslatmak istiyor."));
    m_repeatTimer.start();
    Q_EMIT notice(NoticeKind::info, QStringLiteral("Kayit izni bekleniyor..."));
}

void SessionRecorder::sendRequest(const QString &message)
{
    if (!m_pendingRequestId) {
        return;
    }
    m_hooks.sendSignal(RecordRequestMessage{.requestId = *m_pendingRequestId, .by = by(), .message = message}.toJson());
}

// m_repeats goes from 0 to 1 here and blocks a further repeat. The repeat uses the same id, so the
// other side can recognise it and a decision on either message counts.
void SessionRecorder::onRepeat()
{
    // Asked once more, in case the first one reached nobody; then the request waits for its decision.
    if (m_pendingRequestId && m_repeats < 1) {
        ++m_repeats;
        sendRequest(QStringLiteral("Kayit izni tekrar istendi."));
    }
}

// True means the message was consumed, and that includes malformed ones. A "record-state" arriving
// at the host is not consumed and yields false.
bool SessionRecorder::handleSignal(const Json &message)
{
    const QString type = signalingMessageType(message);
    try {
        if (type == QLatin1String(RecordRequestMessage::kType)) {
            const QString id = RecordRequestMessage::fromJson(message).requestId;
            // The repeat of a request carries its id: one dialog per id.
            if (!id.isEmpty() && !m_askedRequests.contains(id)) {
                m_askedRequests.append(id);
                // With 32 ids remembered, the 33rd pushes out the oldest. A request repeating that
                // dropped id would open a dialog again.
                while (m_askedRequests.size() > kRememberedRequests) {
                    m_askedRequests.removeFirst();
                }
                spawn(answerRequest(id));
            }
            return true;
        }
        if (type == QLatin1String(RecordDecisionMessage::kType)) {
            // onDecision() catches its own parse errors: an exception inside a coroutine ends up
            // in its task and would not reach the catch below.
            spawn(onDecision(message));
            return true;
        }
        if (type == QLatin1String(RecordStateMessage::kType) && m_side == Side::viewer) {
            onPeerState(message);
            return true;
        }
    } catch (const SignalingMessageError &error) {
        qCWarning(lcRecorder).noquote() << "[Recording] dropped message:" << error.what();
        return true;
    }
    return false;
}

// The id is taken by value because the dialog may stay open long after the caller's string is
// gone.
QCoro::Task<> SessionRecorder::answerRequest(QString requestId)
{
    const Liveness::Token alive = m_liveness.token();
    bool approved = false;
    // Without a prompt approved stays false, so the requester still gets an answer, a refusal.
    if (m_prompt != nullptr) {
        approved = co_await m_prompt->askRecordConsent();
    }
    // After a teardown during the dialog the user's answer is dropped and no decision is sent.
    if (!alive) {
        co_return;
    }
    RecordDecisionMessage decision{.requestId = requestId, .approved = approved, .by = by()};
    if (!approved) {
        decision.reason = m_side == Side::host ? QStringLiteral("Host kayit izni vermedi.")
                                               : QStringLiteral("Viewer kayit izni vermedi.");
    }
    m_hooks.sendSignal(decision.toJson());
    if (approved) {
        Q_EMIT notice(NoticeKind::success, QStringLiteral("Kayit talebi onaylandi."));
    }
}

// Settles the pending request. A decision for another id changes nothing, and neither does a
// second one for the same id, since the first clears the pending id.
QCoro::Task<> SessionRecorder::onDecision(Json message)
{
    RecordDecisionMessage decision;
    try {
        decision = RecordDecisionMessage::fromJson(message);
    } catch (const SignalingMessageError &error) {
        // Unreadable, it still ends the wait, as a refusal; only a text id naming another request
        // (or none at all) leaves the pending request alone.
        qCWarning(lcRecorder).noquote() << "[Recording] unreadable decision, taken as a refusal:" << error.what();
        const auto id = message.find("requestId");
        // A missing or null id is ignored, as is a string other than the pending id. The pending
        // id itself, or a value of another type such as the number 5, goes on and counts as a
        // refusal.
        if (id == message.end() || id->is_null() ||
            (id->is_string() && toQString(id->get_ref<const std::string &>()) != m_pendingRequestId)) {
            co_return;
        }
        decision = RecordDecisionMessage{.requestId = m_pendingRequestId.value_or(QString()), .approved = false};
    }
    if (!m_pendingRequestId || *m_pendingRequestId != decision.requestId) {
        co_return;
    }
    // Cleared before any signal goes out, so listeners that query awaitingConsent() already see
    // the wait as over, whatever the decision was.
    m_pendingRequestId.reset();
    m_repeats = 0;
    m_repeatTimer.stop();
    if (!decision.approved) {
        Q_EMIT notice(NoticeKind::warning, decision.refusalReason());
        Q_EMIT stateChanged();
        co_return;
    }
    try {
        // The peer is told "started" after this returns. When it throws, the user gets the error
        // text and no state message is sent.
        startRecorder();
    } catch (const std::exception &error) {
        Q_EMIT notice(NoticeKind::error, QStringLiteral("Kayit baslatilamadi: ") + QString::fromUtf8(error.what()));
        Q_EMIT stateChanged();
        co_return;
    }
    m_hooks.sendSignal(RecordStateMessage{.state = QStringLiteral("started"), .by = by()}.toJson());
    Q_EMIT notice(NoticeKind::success, QStringLiteral("Kayit basladi."));
    Q_EMIT stateChanged();
}

// Checks the picture first and the folder second, so a missing picture creates no folder. The
// members change after the recorder has been constructed, so a throw leaves recording() false and
// filePath() as it was.
void SessionRecorder::startRecorder()
{
    if (recording()) {
        return;
    }
    GstElement *tee = m_hooks.recordingTee ? m_hooks.recordingTee() : nullptr;
    if (tee == nullptr) {
        throw std::runtime_error(m_side == Side::host ? "Kaydedilecek goruntu akisi yok."
                                                      : "Kaydedilecek uzak goruntu akisi yok.");
    }
    // A desktop launch has an arbitrary working directory: recordings get a folder of their own.
    if (!QDir().mkpath(m_folder)) {
        throw std::runtime_error(QStringLiteral("klasor olusturulamadi: %1").arg(m_folder).toStdString());
    }
    // For example "lumo-host-record-1700000000000"; uniquePath() adds a number should that name be
    // taken.
    const QString stem =
        (m_side == Side::host ? QStringLiteral("lumo-host-record-") : QStringLiteral("lumo-viewer-record-")) +
        QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString path = uniquePath(m_folder, stem);
    auto *recorder = new rtc::MediaRecorder(tee, path, this); // throws RtcError, a runtime_error
    connect(recorder, &rtc::MediaRecorder::failed, this,
            [this](const QString &error) { spawn(onRecorderFailed(error)); });
    m_recorder = recorder;
    m_filePath = path;
    qCInfo(lcRecorder).noquote() << "[Recording] started:" << path;
}

// Does nothing when no recording runs, so teardown() can call it without a check. filePath() keeps
// naming the finished file.
QCoro::Task<> SessionRecorder::stopRecorder()
{
    // The state goes back at once: a second press while the file closes starts nothing twice.
    const QPointer<rtc::MediaRecorder> recorder = std::exchange(m_recorder, nullptr);
    if (recorder == nullptr) {
        co_return;
    }
    co_await recorder->stop();
    // The recorder is this object's child and may have been destroyed during the wait, hence the
    // QPointer. deleteLater() leaves the deletion to the event loop, so the recorder is not
    // destroyed in the middle of one of its own calls.
    if (recorder) {
        recorder->deleteLater();
    }
}

QCoro::Task<> SessionRecorder::onRecorderFailed(QString error)
{
    if (m_recorder == nullptr) {
        co_return; // already stopped by the user or the session
    }
    Q_EMIT notice(NoticeKind::error, QStringLiteral("Kayit hatasi: ") + error);
    // Sent before the file is closed, whereas toggle() sends it after closing.
    m_hooks.sendSignal(RecordStateMessage{.state = QStringLiteral("stopped"), .by = by()}.toJson());
    const Liveness::Token alive = m_liveness.token();
    co_await stopRecorder();
    if (alive) {
        Q_EMIT stateChanged();
    }
}

void SessionRecorder::onPeerState(const Json &message)
{
    // May throw SignalingMessageError, which handleSignal() catches.
    const RecordStateMessage state = RecordStateMessage::fromJson(message, SignalingRole::viewer);
    // A peer repeating its state must not pile up toasts.
    if (state.state == m_peerState) {
        return;
    }
    // "started", "started", "stopped" gives two notices. teardown() clears this value, so a
    // "started" after it is shown again.
    m_peerState = state.state;
    if (state.state == QLatin1String("started")) {
        Q_EMIT notice(NoticeKind::info, state.by + QStringLiteral(" tarafi kaydi baslatti."));
    } else if (state.state == QLatin1String("stopped")) {
        Q_EMIT notice(NoticeKind::info, state.by + QStringLiteral(" tarafi kaydi durdurdu."));
    }
}

QCoro::Task<> SessionRecorder::teardown(bool announce)
{
    // Comes first so that coroutines waiting on a dialog or a closing file stop when they resume
    // and send nothing for the ended session.
    m_liveness.invalidate();
    m_pendingRequestId.reset();
    m_repeats = 0;
    m_repeatTimer.stop();
    m_peerState.clear();
    // Read before stopRecorder() clears m_recorder. The message goes out before the wait for the
    // file, while the session can still carry it.
    const bool wasRecording = recording();
    if (wasRecording && announce) {
        m_hooks.sendSignal(RecordStateMessage{.state = QStringLiteral("stopped"), .by = by()}.toJson());
    }
    Q_EMIT stateChanged();
    co_await stopRecorder();
}

} // namespace lumo
