#pragma once

#include "core/async.h"
#include "remote/session/reconnect_backoff.h"
#include "remote/session/session_banner_state.h"
#include "remote/session/session_settings.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/session/viewer_message_queue.h"
#include "remote/session/viewer_services.h"
#include "remote/session/viewer_session_report.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include <gst/gst.h>

namespace lumo {

class PeerLink;
class SignalingChannel;
enum class PeerChannel;

namespace rtc {
class DataChannel;
class PeerConnection;
class RemoteVideoTrack;
enum class IceConnectionState;
} // namespace rtc

// The viewer half of one remote session: validates code and password, opens the signaling channel
// as "viewer", asks the host to connect, answers its offer over a PeerLink, carries the input
// channels and reconnects after a lost connection. It knows nothing of widgets: what the user must
// see is announced (state, notices, the banner, the picture) and its view shows it. One per tab or
// detached window; GUI thread only.
class ViewerSession final : public QObject {
    Q_OBJECT

public:
    struct Params {
        QString id; // the tab's session id (not the backend's)
        QString code;
        QString password;
        bool resumed = false;
        std::optional<SessionSettings> settings;
        // The host's token from the window this session was handed over from: with it a resumed
        // session reconnects without a new consent prompt.
        QString resumeToken;
    };

    ViewerSession(ViewerServices services, Params params, QObject *parent = nullptr);
    ~ViewerSession() override;

    // Runs the session until dispose() or destruction.
    void start();
    // Other settings for this tab: applied and sent to the host when they differ.
    void updateSettings(std::optional<SessionSettings> settings);
    // Ends the session: the connection and the socket go, no flow goes on, nothing is reconnected.
    void dispose();

    [[nodiscard]] const ViewerStatus &status() const { return m_status; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] bool approved() const { return m_approved; }
    [[nodiscard]] bool reconnecting() const { return m_reconnecting; }
    [[nodiscard]] const ViewerAppliedSettings &appliedSettings() const { return m_applied; }
    [[nodiscard]] const Params &params() const { return m_params; }
    [[nodiscard]] SessionBannerState &banner() { return m_banner; }
    // The picture being shown (the renderer's source), or null.
    [[nodiscard]] rtc::RemoteVideoTrack *remoteTrack() const;

    // Input channels: sent at once while open, queued otherwise.
    void sendReliable(const QString &text);
    void sendRealtime(const QString &text);

    // The current connection's link, null between connections: files, clipboard and recording
    // attach to its channels.
    [[nodiscard]] PeerLink *peerLink() const;
    // The tee of the picture being shown, for a recording; null while there is none.
    [[nodiscard]] GstElement *recordingTee() const;
    [[nodiscard]] const ViewerServices &services() const { return m_services; }

    // Sends one signaling message (dropped when the signaling is closed).
    void sendSignal(const Json &message);
    // Takes a signal from the host before the session looks at it; true when it was taken.
    // Features that talk over the signaling (recording) set it; empty takes nothing.
    using SignalTap = std::function<bool(const Json &)>;
    void setSignalTap(SignalTap tap) { m_signalTap = std::move(tap); }

    // Inspection for tests.
    [[nodiscard]] std::optional<QString> sessionId() const { return m_sessionId; }
    [[nodiscard]] rtc::PeerConnection *peerConnection() const;
    [[nodiscard]] rtc::DataChannel *reliableChannel() const;
    [[nodiscard]] const ViewerMessageQueue &reliableQueue() const { return m_reliableQueue; }
    [[nodiscard]] const ViewerMessageQueue &realtimeQueue() const { return m_realtimeQueue; }
    [[nodiscard]] bool keepAliveRunning() const { return m_keepAliveTimer.isActive(); }
    [[nodiscard]] int keepAliveIntervalMs() const { return m_keepAliveTimer.interval(); }
    [[nodiscard]] QString resumeToken() const { return m_resumeToken; }
    [[nodiscard]] SignalingChannel *signaling() const { return m_signaling; }
    // The first reconnect delay; later ones double up to fifteen times it (2 s -> 30 s).
    void setReconnectDelay(int ms)
    {
        m_backoff.setDelays(std::chrono::milliseconds(ms), std::chrono::milliseconds(ms) * 15);
    }
    // How long one reconnect attempt may take to get the picture back before the next one starts.
    void setReconnectAttemptTimeout(std::chrono::milliseconds timeout) { m_attemptTimer.setInterval(timeout); }
    // Automatic reconnects before the session gives up with its error face.
    static constexpr int kMaxReconnectAttempts = 5;
    static constexpr std::chrono::milliseconds kReconnectAttemptTimeout{30000};

Q_SIGNALS:
    // Status, busy, failed, connected, approval or the applied settings changed.
    void stateChanged();
    // Something to tell the user once (the view shows it as a toast).
    void notice(const lumo::ViewerNotice &notice);
    // The renderer's source changed (attached, or null when detached).
    void remoteTrackChanged(lumo::rtc::RemoteVideoTrack *track);
    // The connection went: keys and buttons the view holds as pressed no longer reach anything.
    void releaseHeldInput();
    // A new connection's link: files and clipboard follow its channels from now on.
    void linkAttached(lumo::PeerLink *link);
    // The connection goes: what rode on its link lets go (a recording finishes, the host is not told).
    void linkReleased();
    // The tab's settings changed what the session works with (the file limits among them).
    void appliedSettingsChanged();
    // A command from the tab chips or title bar for this session, while it runs.
    void commandReceived(lumo::ViewerSessionCommand command);

private:
    template <typename Change>
    void setState(Change change)
    {
        change();
        Q_EMIT stateChanged();
    }
    void setStatus(ViewerStep step, QString detail = {});

    QCoro::Task<> connectViewer();
    void openLink(const Json &iceConfig);
    void handleViewerSignal(const Json &message);
    void onViewerSignalingError(const QString &error);
    QCoro::Task<> applyRemoteOffer(QString sdp);
    void onViewerLocalIceCandidate(const QString &candidate, std::optional<QString> sdpMid,
                                   std::optional<int> sdpMLineIndex);
    void attachRemoteTrack(rtc::RemoteVideoTrack *track);
    void onViewerIceConnectionState(rtc::IceConnectionState state);
    void onChannelOpened(PeerChannel which);
    void sendOrQueue(ViewerMessageQueue &queue, PeerChannel which, const QString &text);
    void flushQueue(ViewerMessageQueue &queue, PeerChannel which);
    void restartKeepAlive();
    void sendKeepAlive();
    void sendSessionSettings();
    void sendCursorVisibility();
    void applyViewerSettings(const std::optional<SessionSettings> &settings, bool send);
    QCoro::Task<> scheduleViewerReconnect();
    // The reconnects are used up: the error face stays.
    void giveUpReconnecting();
    // No connection came or will come back: error face with this status, notice, torn down.
    void failForGood(ViewerStep step);
    // Drops the connection at once: ICE events, input and signals arriving meanwhile find nothing
    // to act on, and every flow of it stops at its next check. The socket's close is awaited apart.
    void dropConnection();
    QCoro::Task<> teardownViewerSession();
    void onViewerSessionCommand(const ViewerSessionCommandEvent &event);
    // No automatic reconnect any more: the outcome on screen stays.
    void endForGood();
    // A session that can't go on: error face, notice, torn down.
    void endSession(ViewerStatus status, ViewerNotice notice);
    QCoro::Task<> failWithError(CaughtFailure failure);
    [[nodiscard]] Json logContext() const;
    // To the remote log it was given (none: nowhere).
    void logRemotely(QString level, QString message, Json context,
                     std::optional<QString> stackTrace = std::nullopt) const;

    ViewerServices m_services;
    Params m_params;
    SignalingChannel *m_signaling = nullptr;
    bool m_disposed = false;
    // The view listens for the picture: from start() until dispose().
    bool m_rendererReady = false;
    ViewerAppliedSettings m_applied;

    std::optional<QString> m_sessionId;
    // The current connection's link; a new one for every connect, closed by every teardown.
    QPointer<PeerLink> m_link;
    bool m_approved = false;
    // The host consented for the current signaling connection. Offers and snapshots before it
    // belong to an earlier connection (a resumed viewer gets the host's stale snapshot first).
    bool m_approvedThisConnect = false;
    // An automatic reconnect is under way: from the drop until its new connect request went out.
    bool m_reconnecting = false;
    // ICE of the current connection is up; a reconnect that finds it back after its pause stops.
    bool m_iceConnected = false;
    // ICE was up at least once in this session: only then is a failed connection worth another round.
    bool m_everConnected = false;
    bool m_endedForGood = false;
    ReconnectBackoff m_backoff{std::chrono::seconds(2), std::chrono::seconds(30), kMaxReconnectAttempts};
    // Runs while a reconnect attempt waits for its picture; expiring counts the attempt as failed.
    QTimer m_attemptTimer;
    // The connection failure was announced since ICE was last up.
    bool m_failureShown = false;
    // The last connect failed before its request went out.
    bool m_connectFailed = false;
    // From the host's approval: lets an automatic reconnect resume without a new consent.
    QString m_resumeToken;
    bool m_silentConnect = false;

    ViewerStatus m_status;
    bool m_busy = true;
    bool m_failed = false;
    bool m_connected = false;
    SessionBannerState m_banner;

    SignalTap m_signalTap;
    ViewerMessageQueue m_reliableQueue;
    ViewerMessageQueue m_realtimeQueue;
    QTimer m_keepAliveTimer;
    QMetaObject::Connection m_commandSubscription;
    // The one guard of every flow: invalidated by each teardown (so by dispose), dead with the session.
    Liveness m_liveness;
};

} // namespace lumo
