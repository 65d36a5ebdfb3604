#pragma once

#include "core/async.h"
#include "core/json.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/host_input_channel.h"
#include "remote/session/early_host_signals.h"
#include "remote/session/host_admission.h"
#include "remote/session/host_prompts.h"
#include "remote/session/host_services.h"
#include "remote/session/host_session_report.h"
#include "remote/session/peer_link.h"
#include "remote/session/reconnect_backoff.h"
#include "remote/session/rtc/engine_warmup.h"
#include "remote/session/rtc/rtc_types.h"
#include "remote/session/session_banner_state.h"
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
#include <optional>

#include <gst/gst.h>

namespace lumo {

class SignalingChannel;

namespace rtc {
class PeerConnection;
} // namespace rtc

// The host side of a remote session, without widgets: creates the session, holds the signaling
// connection as "host", admits a viewer with the user's consent, shares the chosen screen or window
// over a peer link, routes the viewer's input to the injector and tears everything down again.
// What the user must see leaves as announcements (stateChanged, notice, the banner); the two
// questions go to HostPrompts. GUI thread only.
//
// Every flow holds a token of one Liveness that stop() and dispose() invalidate (and that dies with
// the session), and checks it after every await: a step that finishes later changes nothing. A
// flow that builds one peer link also ends when a resume replaced that link.
class HostSession final : public QObject {
    Q_OBJECT

public:
    // How long a viewer that left may take to resume before the session ends.
    static constexpr std::chrono::milliseconds kResumeGrace{10000};

    // `services` must be complete; `prompts` must outlive the session.
    HostSession(HostServices services, HostPrompts &prompts, QObject *parent = nullptr);
    ~HostSession() override;

    [[nodiscard]] std::optional<QString> sessionId() const { return m_sessionId; }
    [[nodiscard]] std::optional<QString> code() const { return m_code; }
    [[nodiscard]] std::optional<QString> password() const { return m_password; }
    [[nodiscard]] bool isCreatingSession() const { return m_creatingSession; }
    [[nodiscard]] bool sharing() const { return m_sharing; }
    [[nodiscard]] bool peerConnected() const { return m_peerConnected; }
    [[nodiscard]] bool consentPending() const { return m_consentPending; }
    [[nodiscard]] const HostStatus &status() const { return m_status; }
    [[nodiscard]] const HostSessionValues &sessionValues() const { return m_sessionValues; }
    [[nodiscard]] const SessionBannerState &banner() const { return m_banner; }
    [[nodiscard]] SessionBannerState &banner() { return m_banner; }
    // The share's current peer link, null while there is none.
    [[nodiscard]] PeerLink *peerLink() const { return m_link; }
    [[nodiscard]] rtc::PeerConnection *peerConnection() const;
    [[nodiscard]] bool answerApplied() const { return m_link != nullptr && m_link->remoteDescriptionSet(); }
    [[nodiscard]] bool resumeGraceRunning() const { return m_resumeGraceTimer.isActive(); }
    // The tee of the picture being sent, for a recording; null while nothing is sent.
    [[nodiscard]] GstElement *recordingTee() const;
    [[nodiscard]] const HostServices &services() const { return m_services; }
    // What readies the engine while the session waits for a viewer.
    [[nodiscard]] const rtc::EngineWarmup &warmup() const { return m_warmup; }

    // Sends one signaling message (dropped when the signaling is closed).
    void sendSignal(const Json &message);
    // Takes a signal from the viewer before the session looks at it; true when it was taken.
    // Features that talk over the signaling (recording) set it; empty takes nothing.
    using SignalTap = std::function<bool(const Json &)>;
    void setSignalTap(SignalTap tap) { m_signalTap = std::move(tap); }

    // Creates a session and connects its signaling; nothing while one is being created or exists.
    QCoro::Task<> start();
    // Ends the share and the session: the state goes back to idle.
    QCoro::Task<> stop();
    QCoro::Task<> refreshCredentials();
    // The owner goes: the share stops (not waited for) and nothing is answered or announced any more.
    void dispose();

    void setResumeGrace(std::chrono::milliseconds grace) { m_resumeGraceTimer.setInterval(grace); }
    // How soon a lost signaling connection is opened again: first try, doubling up to the ceiling.
    void setSignalingRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds max)
    {
        m_signalingBackoff.setDelays(first, max);
    }
    // Whether the signaling connection is open right now.
    [[nodiscard]] bool signalingOpen() const;

Q_SIGNALS:
    // Something the state queries return changed.
    void stateChanged();
    // Something to tell the user once.
    void notice(const lumo::HostNotice &notice);
    // A new peer link for the share: files and clipboard follow its channels from now on.
    void linkAttached(lumo::PeerLink *link);
    // The share's link goes (stop, resume, failure): what rode on it lets go.
    void linkReleased();
    // The viewer's session settings changed what the session works with (the file limits among them).
    void sessionValuesChanged();
    // A resumed viewer gets a new connection: what records the old one's picture finishes now.
    void viewerResuming();
    // The share ends (stop or dispose): a running recording finishes and the viewer is told.
    void sharingEnding();

private:
    void setStatus(HostStep step, QString detail = {}, std::optional<CaptureFailure> capture = {});
    [[nodiscard]] Json logContext() const;
    // To the remote log it was given (none: nowhere).
    void logRemotely(QString level, QString message, Json context,
                     std::optional<QString> stackTrace = std::nullopt) const;

    void onSignalingMessage(const Json &message);
    void handleSignal(const Json &message);
    void onPeerRecordState(const RecordStateMessage &state);
    void onViewerLeft();
    // The viewer's path went silent or ICE dropped: its input is let go of, and a viewer whose
    // signaling is gone too now gets the resume grace.
    void onMediaPathGone();
    QCoro::Task<> openSignaling(QString sessionId);
    QCoro::Task<> reopenSignaling();
    QCoro::Task<> handleConnectRequest(Json message);

    QCoro::Task<> startSharing();
    QCoro::Task<> resumeShare();
    QCoro::Task<> ensureIceConfig();
    // The ICE configuration, then the share's link with its channels; never throws: a failure is
    // the answer, for the share to report once the user has chosen.
    QCoro::Task<std::optional<CaughtFailure>> prepareLink();
    // A new link for the share; the signals held until now are replayed on it.
    PeerLink *makeLink();
    // Channels, picture and the offer on `link`; false when the link was replaced or the share stopped.
    QCoro::Task<bool> sendOffer(QPointer<PeerLink> link);
    void onLocalCandidate(const rtc::IceCandidateInit &candidate);
    QCoro::Task<> applyAnswer(QString sdp);
    void onIceConnectionState(rtc::IceConnectionState state);
    QCoro::Task<> applySenderEncodings();
    void releaseLink();
    // `capture` says why capturing failed, when that was it.
    void failShare(const CaughtFailure &failure, const std::optional<CaptureError> &capture = {});
    QCoro::Task<> stopSharing(bool backToIdle);

    HostServices m_services;
    HostPrompts &m_prompts;
    HostInputRoute m_input;
    SignalingChannel *m_signaling = nullptr;
    Liveness m_liveness;
    bool m_disposed = false;

    std::optional<QString> m_hostKey;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_code;
    std::optional<QString> m_password;
    std::optional<Json> m_iceConfig;
    QPointer<PeerLink> m_link;
    std::optional<CapturedStream> m_localStream;

    bool m_creatingSession = false;
    bool m_sharing = false;
    bool m_peerConnected = false;
    bool m_consentPending = false;
    HostStatus m_status;
    SessionBannerState m_banner;

    EarlyHostSignals m_early;
    // The last recording state the peer announced; a repeat shows nothing.
    QString m_peerRecordState;
    // Local candidates wait for the offer to be sent: the relay drops candidates stored before it.
    bool m_offerSent = false;
    QList<rtc::IceCandidateInit> m_unsentLocalCandidates;

    HostAdmission m_admission;
    QTimer m_resumeGraceTimer;
    // The admitted viewer's signaling left while its picture still flowed: the grace waits for the path.
    bool m_viewerSignalingGone = false;
    bool m_reopeningSignaling = false;
    ReconnectBackoff m_signalingBackoff{std::chrono::seconds(1), std::chrono::seconds(30), 0};
    HostSessionValues m_sessionValues;
    SignalTap m_signalTap;
    // Closes the picker of the share being started; empty when none is open.
    PickerCancel m_pickerCancel;
    // Readies the engine while the session waits for a viewer; cancelled when the session stops.
    rtc::EngineWarmup m_warmup;
};

} // namespace lumo
