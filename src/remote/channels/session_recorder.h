#pragma once

#include "core/async.h"
#include "core/json.h"
#include "core/notice_kind.h"

#include <QDir>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

#include <gst/gst.h>

namespace lumo {

namespace rtc {
class MediaRecorder;
} // namespace rtc

// The question a recording request puts to this side's user. The page answers it with its dialog;
// tests answer from a script. True only for a real yes: cancelling or closing the dialog refuses.
class RecordConsentPrompt {
public:
    virtual ~RecordConsentPrompt() = default;
    virtual QCoro::Task<bool> askRecordConsent() = 0;
};

// What a session lends its recorder.
struct SessionRecorderHooks {
    // Sends one signaling message (dropped when the signaling is closed).
    std::function<void(const Json &)> sendSignal;
    // Why recording can't be asked for now (a warning for the user), or none when it can.
    std::function<std::optional<QString>()> refusal;
    // The tee of the picture to record, or null when there is none.
    std::function<GstElement *()> recordingTee;
};

// Recording with the other side's consent, the same on both sides: the request (asked again once
// after a while), the other side's dialog and its decision, the WebM file from the session's
// recording tee, "record-state" started and stopped. Files land in "Lumo" under the user's Videos
// folder with names that never overwrite one another. What the user must see leaves as notices.
// GUI thread only.
class SessionRecorder final : public QObject {
    Q_OBJECT

public:
    enum class Side { host, viewer };

    static constexpr std::chrono::milliseconds kRepeatDelay{3000};
    // Request ids whose dialog was opened; older ones are forgotten beyond this.
    static constexpr int kRememberedRequests = 32;

    SessionRecorder(Side side, SessionRecorderHooks hooks, QObject *parent = nullptr);
    ~SessionRecorder() override;

    [[nodiscard]] bool recording() const;
    [[nodiscard]] bool awaitingConsent() const { return m_pendingRequestId.has_value(); }
    [[nodiscard]] std::optional<QString> pendingRequestId() const { return m_pendingRequestId; }
    // The file being written, or the last one finished.
    [[nodiscard]] QString filePath() const { return m_filePath; }

    // The page that answers the consent question; null refuses every request.
    void setPrompt(RecordConsentPrompt *prompt) { m_prompt = prompt; }
    // Where recordings go; by default "Lumo" under the user's Videos folder.
    void setFolder(const QString &folder) { m_folder = folder; }
    void setRepeatDelay(std::chrono::milliseconds delay) { m_repeatTimer.setInterval(delay); }

    // The record button: asks the other side, or stops. Nothing while a request awaits consent.
    QCoro::Task<> toggle();
    // Takes "record-request", "record-decision" and (on the viewer) "record-state"; false for
    // anything else. Malformed messages are dropped.
    bool handleSignal(const Json &message);
    // The session ends: a running recording is finished properly, a pending request forgotten.
    // `announce` sends "record-state" stopped when a recording was running.
    QCoro::Task<> teardown(bool announce);

    // `folder`/`stem`.webm, or with " (1)", " (2)" … before the extension when that is taken.
    [[nodiscard]] static QString uniquePath(const QString &folder, const QString &stem);
    [[nodiscard]] static QString defaultFolder();

Q_SIGNALS:
    void stateChanged();
    void notice(lumo::NoticeKind kind, const QString &text);

private:
    [[nodiscard]] QString by() const;
    void sendRequest(const QString &message);
    void onRepeat();
    QCoro::Task<> answerRequest(QString requestId);
    QCoro::Task<> onDecision(Json message);
    void onPeerState(const Json &message);
    // Throws std::runtime_error with the text for the user.
    void startRecorder();
    QCoro::Task<> stopRecorder();
    QCoro::Task<> onRecorderFailed(QString error);

    Side m_side;
    SessionRecorderHooks m_hooks;
    RecordConsentPrompt *m_prompt = nullptr;
    QString m_folder;
    QPointer<rtc::MediaRecorder> m_recorder;
    QString m_filePath;
    std::optional<QString> m_pendingRequestId;
    int m_repeats = 0;
    QTimer m_repeatTimer;
    QStringList m_askedRequests;
    QString m_peerState;
    Liveness m_liveness;
};

} // namespace lumo
