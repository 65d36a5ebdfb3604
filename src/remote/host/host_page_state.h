#pragma once

#include "core/json.h"
#include "remote/host/capture_source_picker.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/ice_candidate.h"
#include "remote/session/session_settings.h"
#include "remote/session/signaling_messages.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;
class QWidget;

namespace lumo {

class RemoteSessionApi;
class SignalingChannel;

namespace rtc {
class DataChannel;
class PeerConnection;
} // namespace rtc

// What the viewer is told when the user refuses, or closes the consent dialog without answering.
inline constexpr char kConsentRefusedReason[] = "Host baglanti istegini reddetti.";

// What the consent dialog yields.
struct ConnectionRequestResult {
    bool accepted = false;
    std::optional<QString> reason;
};

// The host side of a remote session and the state of the host page: creates the session, holds
// the signaling connection as "host", asks for consent, shares a screen or a window over WebRTC and
// tears everything down again. One per host page; GUI thread only.
//
// "The page is shown" means: the page widget given at construction still exists and
// disposeHostPage() has not run. Every awaited step re-checks it.
class HostPageState final : public QObject {
    Q_OBJECT

public:
    // How long a viewer that left may take to resume before the session ends.
    static constexpr int kResumeGraceMs = 10000;

    // Dialog seams: the consent dialog and the source picker, shown over `context`. Tests replace
    // them; by default the real dialogs are shown. The source prompt fills in `cancel` so that a
    // share stopped while the user still chooses can close what it opened.
    using ConsentPrompt = std::function<QCoro::Task<std::optional<ConnectionRequestResult>>(QWidget *context)>;
    using SourcePrompt = std::function<QCoro::Task<QPointer<CaptureSource>>(QWidget *context, PickerCancel cancel)>;
    // A source prompt that a stop can't close; the stop still makes its answer go nowhere.
    using PlainSourcePrompt = std::function<QCoro::Task<QPointer<CaptureSource>>(QWidget *context)>;

    // The session service is shared with the rest of the window (the service locator's).
    HostPageState(std::shared_ptr<RemoteSessionApi> sessionApi, QWidget *page, QObject *parent = nullptr);
    ~HostPageState() override;

    void initHostPage();
    // Page end: stops the share (without waiting) and drops everything.
    void disposeHostPage();

    // What the page shows.
    [[nodiscard]] std::optional<QString> sessionId() const { return m_sessionId; }
    [[nodiscard]] std::optional<QString> code() const { return m_code; }
    [[nodiscard]] std::optional<QString> password() const { return m_password; }
    [[nodiscard]] bool sharing() const { return m_sharing; }
    [[nodiscard]] bool peerConnected() const { return m_peerConnected; }
    [[nodiscard]] bool consentDialogOpen() const { return m_consentDialogOpen; }
    [[nodiscard]] bool passwordVisible() const { return m_passwordVisible; }
    [[nodiscard]] QString statusText() const { return m_statusText; }
    [[nodiscard]] std::optional<QString> bannerText() const { return m_bannerText; }
    [[nodiscard]] std::optional<double> bannerProgress() const { return m_bannerProgress; }
    [[nodiscard]] bool bannerIsError() const { return m_bannerIsError; }
    [[nodiscard]] bool fileSendBusy() const { return m_fileSendBusy; }
    [[nodiscard]] std::optional<QString> remoteClipboardFileName() const { return m_remoteClipboardFileName; }
    [[nodiscard]] bool recording() const { return m_recording; }
    [[nodiscard]] bool awaitingRecordConsent() const { return m_awaitingRecordConsent; }
    // 600 ms, ease-out; the page fades in with it.
    [[nodiscard]] QVariantAnimation *entryAnimation() const { return m_entryAnimation; }
    [[nodiscard]] const HostSessionValues &sessionValues() const { return m_sessionValues; }

    // The page's buttons.
    QCoro::Task<> onShareButton();
    QCoro::Task<> refreshCredentials();
    void toggleHostPasswordMask();

    void setHostStatus(const QString &text);
    void showHostStatusBanner(const QString &text, bool error = false, bool autoHide = false,
                              std::optional<double> progress = std::nullopt);
    void setHostFileSendBusy(bool busy);

    QCoro::Task<> stopSharing(bool refresh = true);

    // Seams and inspection for tests.
    void setConsentPrompt(ConsentPrompt prompt) { m_consentPrompt = std::move(prompt); }
    void setSourcePrompt(SourcePrompt prompt) { m_sourcePrompt = std::move(prompt); }
    void setSourcePrompt(PlainSourcePrompt prompt)
    {
        m_sourcePrompt = [prompt = std::move(prompt)](QWidget *context, PickerCancel) { return prompt(context); };
    }
    [[nodiscard]] rtc::PeerConnection *peerConnection() const;
    [[nodiscard]] bool answerApplied() const { return m_answerApplied; }
    [[nodiscard]] SignalingChannel *signaling() const { return m_signaling; }
    void setResumeGrace(std::chrono::milliseconds grace) { m_resumeGraceTimer.setInterval(grace); }

Q_SIGNALS:
    // Something the page shows changed: rebuild.
    void changed();

private:
    [[nodiscard]] bool pageShown() const;
    void rebuild(const std::function<void()> &change);

    QCoro::Task<> createSessionAndConnect();
    QCoro::Task<> connectHostSignaling();
    void onHostSignalingMessage(const Json &message);
    void onHostSignalingError(const QString &error);
    void handleHostSignal(const Json &message);
    void holdEarlySignal(const Json &message);
    void replayEarlySignals();
    void onPeerRecordState(const RecordStateMessage &state);
    QCoro::Task<> handleConnectRequest(Json message);
    void sendSignal(const Json &message);
    void resetHostSession();

    QCoro::Task<> startSharing();
    QCoro::Task<> buildPeerConnection(quint64 shareGeneration);
    QCoro::Task<> ensureIceConfig();
    void onHostLocalIceCandidate(const QString &candidate, std::optional<QString> sdpMid,
                                 std::optional<int> sdpMLineIndex);
    QCoro::Task<> applyRemoteIceCandidate(PendingIceCandidate candidate);
    QCoro::Task<> applyAnswer(QString sdp);
    void onHostIceConnectionState(rtc::IceConnectionState state);
    QCoro::Task<> applySenderEncodings();
    void onHostInputChannelMessage(const QByteArray &data, bool isBinary);
    bool applyViewerSettings(const Json &settings);
    void closeDataChannels();
    void releasePeerConnection();
    void releaseInput();

    QCoro::Task<> resumeShare();
    QCoro::Task<> failShare(QString text, QString stackTrace);
    void onViewerLeft();

    QPointer<QWidget> m_page;
    bool m_disposed = false;
    std::shared_ptr<RemoteSessionApi> m_sessionApi;
    SignalingChannel *m_signaling = nullptr;
    std::optional<QString> m_hostKey;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_code;
    std::optional<QString> m_password;
    std::optional<Json> m_iceConfig;
    QPointer<rtc::PeerConnection> m_peerConnection;
    std::optional<CapturedStream> m_localStream;
    QPointer<rtc::DataChannel> m_reliableChannel;
    QPointer<rtc::DataChannel> m_realtimeChannel;
    QPointer<rtc::DataChannel> m_filesChannel;
    QPointer<rtc::DataChannel> m_clipboardChannel;

    bool m_sharing = false;
    bool m_peerConnected = false;
    bool m_consentDialogOpen = false;
    bool m_passwordVisible = true;
    bool m_creatingSession = false;
    QString m_statusText;
    std::optional<QString> m_bannerText;
    std::optional<double> m_bannerProgress;
    bool m_bannerIsError = false;
    QTimer m_bannerTimer;

    // What arrived before the peer connection and still matters once it exists.
    bool m_viewerLeftEarly = false;
    std::optional<RecordStateMessage> m_earlyRecordState;
    // The last recording state the peer announced; a repeat shows nothing.
    QString m_peerRecordState;
    bool m_answerApplied = false;
    // Local candidates wait for the offer to be sent: the relay drops candidates stored before it.
    bool m_offerSent = false;
    QList<rtc::IceCandidateInit> m_unsentLocalCandidates;
    bool m_inputTouched = false;
    bool m_answerPending = false;
    RemoteCandidateBuffer m_remoteCandidates;

    // Bumped by every start and stop of a share, and by every new peer connection of a resume, so a
    // step that finishes late can tell that its share is gone.
    quint64 m_shareGeneration = 0;
    // Admitted viewer: the token that lets it resume without a new consent; empty when none.
    QByteArray m_resumeToken;
    bool m_viewerAdmitted = false;
    QTimer m_resumeGraceTimer;

    HostSessionValues m_sessionValues;
    bool m_fileSendBusy = false;
    std::optional<QString> m_remoteClipboardFileName;
    bool m_recording = false;
    bool m_awaitingRecordConsent = false;

    QVariantAnimation *m_entryAnimation = nullptr;
    ConsentPrompt m_consentPrompt;
    SourcePrompt m_sourcePrompt;
    // Closes the picker of the share being started; empty when none is open.
    PickerCancel m_pickerCancel;
};

} // namespace lumo
