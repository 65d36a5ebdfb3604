#pragma once

#include "core/json.h"
#include "remote/session/ice_candidate.h"
#include "remote/session/session_settings.h"
#include "remote/viewer/viewer_input.h"
#include "remote/session/viewer_message_queue.h"
#include "remote/session/viewer_command_bus.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumo {

class RemoteSessionApi;
class SignalingChannel;

namespace rtc {
class DataChannel;
class PeerConnection;
class RemoteVideoTrack;
enum class IceConnectionState;
} // namespace rtc

// The viewer half of one remote session: validates code and password, opens the signaling channel
// as "viewer", asks the host to connect, answers its offer, shows the remote picture, carries the
// input channels and reconnects after a lost connection. One per tab or detached window; owned by
// its view, GUI thread only.
//
// "Mounted" means the view given at construction still exists and disposeViewerSession() has not
// run; every step re-checks it after each await and stops quietly otherwise.
class ViewerSessionController final : public QObject {
    Q_OBJECT

public:
    struct Params {
        QString id;
        QString code;
        QString password;
        bool resumed = false;
        std::optional<SessionSettings> settings;
    };

    ViewerSessionController(std::shared_ptr<RemoteSessionApi> sessionApi, Params params, QWidget *view,
                            QObject *parent = nullptr);
    ~ViewerSessionController() override;

    void initViewerSession();
    // The view was rebuilt with other settings: applied and sent when they differ.
    void onViewerViewUpdated(std::optional<SessionSettings> settings);
    void disposeViewerSession();

    // What the view shows.
    [[nodiscard]] QString statusText() const { return m_statusText; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] bool approved() const { return m_approved; }
    [[nodiscard]] bool reconnecting() const { return m_reconnecting; }
    [[nodiscard]] std::optional<QString> bannerText() const { return m_bannerText; }
    [[nodiscard]] std::optional<double> bannerProgress() const { return m_bannerProgress; }
    [[nodiscard]] bool bannerIsError() const { return m_bannerIsError; }
    [[nodiscard]] const ViewerAppliedSettings &appliedSettings() const { return m_applied; }
    [[nodiscard]] const Params &params() const { return m_params; }
    // The picture being shown (the renderer's source), or null.
    [[nodiscard]] rtc::RemoteVideoTrack *remoteTrack() const;
    [[nodiscard]] ViewerInputCapture &input() { return m_input; }

    void showSessionBanner(const QString &text, bool isError = false, bool autoHide = false,
                           std::optional<double> progress = std::nullopt);

    // Input channels: sent at once while open, queued otherwise.
    void sendReliable(const QString &text);
    void sendRealtime(const QString &text);

    // Inspection for tests.
    [[nodiscard]] std::optional<QString> sessionId() const { return m_sessionId; }
    [[nodiscard]] rtc::PeerConnection *peerConnection() const;
    [[nodiscard]] rtc::DataChannel *reliableChannel() const;
    [[nodiscard]] rtc::DataChannel *realtimeChannel() const;
    [[nodiscard]] const ViewerMessageQueue &reliableQueue() const { return m_reliableQueue; }
    [[nodiscard]] const ViewerMessageQueue &realtimeQueue() const { return m_realtimeQueue; }
    [[nodiscard]] bool keepAliveRunning() const { return m_keepAliveTimer.isActive(); }
    [[nodiscard]] int keepAliveIntervalMs() const { return m_keepAliveTimer.interval(); }
    [[nodiscard]] QString resumeToken() const { return m_resumeToken; }
    [[nodiscard]] SignalingChannel *signaling() const { return m_signaling; }
    void setReconnectDelay(int ms) { m_reconnectDelayMs = ms; }

Q_SIGNALS:
    // Something the view shows changed: rebuild.
    void changed();
    // The renderer's source changed (attached or detached).
    void remoteTrackChanged(lumo::rtc::RemoteVideoTrack *track);

private:
    [[nodiscard]] bool mounted() const;
    void rebuild(const std::function<void()> &change);

    QCoro::Task<> connectViewer();
    void handleViewerSignal(const Json &message);
    void onViewerSignalingError(const QString &error);
    QCoro::Task<> applyRemoteOffer(QString sdp);
    QCoro::Task<> addRemoteIceCandidate(PendingIceCandidate candidate);
    void onViewerLocalIceCandidate(const QString &candidate, std::optional<QString> sdpMid,
                                   std::optional<int> sdpMLineIndex);
    void onViewerRemoteTrack(rtc::RemoteVideoTrack *track);
    void onViewerIceConnectionState(rtc::IceConnectionState state);
    void onViewerDataChannel(rtc::DataChannel *channel);
    void onReliableChannelOpen(rtc::DataChannel *channel);
    void flushReliableQueue();
    void flushRealtimeQueue();
    void restartKeepAlive();
    void sendKeepAlive();
    void sendSessionSettings();
    void sendCursorVisibility();
    void applyViewerSettings(const std::optional<SessionSettings> &settings, bool send);
    void attachRemoteTrack(rtc::RemoteVideoTrack *track);
    QCoro::Task<> scheduleViewerReconnect();
    QCoro::Task<> teardownViewerSession();
    void onViewerSessionCommand(const ViewerSessionCommandEvent &event);
    // A session that can't go on: error face, toast, torn down, no automatic reconnect.
    void endSession(const QString &statusText, const QString &toast);
    QCoro::Task<> failWithError(QString error, QString stackTrace);
    void sendSignal(const Json &message);
    [[nodiscard]] Json logContext() const;

    QPointer<QWidget> m_view;
    bool m_disposed = false;
    Params m_params;
    std::shared_ptr<RemoteSessionApi> m_sessionApi;
    SignalingChannel *m_signaling = nullptr;
    bool m_rendererReady = false;
    ViewerAppliedSettings m_applied;

    std::optional<QString> m_sessionId;
    QPointer<rtc::PeerConnection> m_peerConnection;
    // Bumped by every connect and teardown, so a step of an earlier connection that finishes late
    // can tell its connection is gone.
    quint64 m_connectGeneration = 0;
    bool m_approved = false;
    // The host consented for the current signaling connection. Offers and snapshots before it
    // belong to an earlier connection (a resumed viewer gets the host's stale snapshot first).
    bool m_approvedThisConnect = false;
    bool m_remoteDescriptionSet = false;
    bool m_offerClaimed = false;
    RemoteCandidateBuffer m_remoteCandidates;
    QPointer<rtc::RemoteVideoTrack> m_remoteTrack;
    QPointer<rtc::RemoteVideoTrack> m_parkedTrack;
    // An automatic reconnect is under way: from the drop until its new connect request went out.
    bool m_reconnecting = false;
    // ICE of the current connection is up; a reconnect that finds it back after its pause stops.
    bool m_iceConnected = false;
    bool m_endedForGood = false;
    int m_reconnectDelayMs = 2000;
    // From the host's approval: lets an automatic reconnect resume without a new consent.
    QString m_resumeToken;
    bool m_silentConnect = false;

    QString m_statusText;
    bool m_busy = true;
    bool m_failed = false;
    bool m_connected = false;
    std::optional<QString> m_bannerText;
    std::optional<double> m_bannerProgress;
    bool m_bannerIsError = false;
    QTimer m_bannerTimer;

    QPointer<rtc::DataChannel> m_reliableChannel;
    QPointer<rtc::DataChannel> m_realtimeChannel;
    QPointer<rtc::DataChannel> m_filesChannel;
    QPointer<rtc::DataChannel> m_clipboardChannel;
    ViewerMessageQueue m_reliableQueue;
    ViewerMessageQueue m_realtimeQueue;
    QTimer m_keepAliveTimer;
    ViewerInputCapture m_input;
    QMetaObject::Connection m_commandSubscription;
};

} // namespace lumo
