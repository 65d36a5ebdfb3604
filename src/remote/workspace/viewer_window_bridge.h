#pragma once

#include "core/async.h"
#include "remote/workspace/detached_window_launch.h"
#include "remote/workspace/window_bridge_frames.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace lumo {

// The main window's end of the window bridge, "lumo.viewer.window.bridge": a local socket server
// under a random name, open to the current user only. It starts one child process of this
// executable per detached window ("multi_window" and the window's id; nothing secret on the
// command line or in the environment, which other processes of the user can read), writes the
// bridge's name and a one-time token into the child's stdin, and hands each child its payload once
// against that token, and only to a connection from the process it started. Each window's session
// comes back once ("viewer.returnSession"), only on the connection that took the payload.
// Connections that take no payload, or leave a frame unfinished, are closed after a few seconds.
// GUI thread only; one per main window process.
class ViewerWindowBridge final : public QObject {
    Q_OBJECT

public:
    static constexpr char kChannelName[] = "lumo.viewer.window.bridge";
    static constexpr char kReturnSessionMethod[] = "viewer.returnSession";
    static constexpr char kPayloadMethod[] = "viewer.windowPayload";
    // Refusal reasons of a returned session.
    static constexpr char kNoWorkspace[] = "noWorkspace";
    static constexpr char kTooManyTabs[] = "tooManyTabs";
    static constexpr char kRefused[] = "refused";
    // Windows that were started but have not taken their payload yet; the oldest is forgotten past it.
    static constexpr int kMaxPendingWindows = 16;
    static constexpr int kMaxConnections = 64;
    static constexpr std::chrono::milliseconds kPayloadTimeout{20000};
    // A connection that hasn't taken a payload by then, or has left a frame unfinished that long.
    static constexpr std::chrono::milliseconds kFrameTimeout{5000};

    // What a workspace page says to a handed-back session.
    enum class ReturnOutcome { accepted, noWorkspace, tooManyTabs };
    using ReturnReceiver = std::function<ReturnOutcome(const DetachedSessionHandoff &)>;
    // Starts the child with `standardInput` on its stdin (then closed); its process id, or none
    // when it couldn't be started. Tests play the child in-process.
    using ProcessStarter =
        std::function<std::optional<qint64>(const QStringList &arguments, const QByteArray &standardInput)>;

    explicit ViewerWindowBridge(QObject *parent = nullptr);
    ~ViewerWindowBridge() override;

    // Listens, once per instance; later calls only report. A failure is logged and left for the
    // next call to retry.
    bool registerHandler();
    [[nodiscard]] bool isHandlerRegistered() const { return m_registered; }
    [[nodiscard]] QString serverName() const;

    struct WindowTicket {
        QString windowId;
        QString token;
    };
    // Keeps the payload for a window about to be started.
    [[nodiscard]] WindowTicket prepareWindow(const DetachedSessionHandoff &handoff);
    // The process that was started for the window: only its connections may take the payload.
    void setWindowProcess(const QString &windowId, qint64 processId);
    // The arguments a child for the ticket is started with, and what it reads on its stdin.
    [[nodiscard]] QStringList childArguments(const WindowTicket &ticket) const;
    [[nodiscard]] QByteArray childInput(const WindowTicket &ticket) const;
    // Starts a detached window for the session and completes once it took its payload: true then,
    // false when it couldn't start or never asked within `payloadTimeout`.
    QCoro::Task<bool> openWindow(DetachedSessionHandoff handoff);
    void setProcessStarter(ProcessStarter starter);
    void setPayloadTimeout(std::chrono::milliseconds timeout) { m_payloadTimeout = timeout; }
    void setFrameTimeout(std::chrono::milliseconds timeout) { m_frameTimeout = timeout; }

    // The workspace page that takes handed-back sessions while it lives; the latest one wins.
    void addReturnReceiver(QObject *owner, ReturnReceiver receiver);

Q_SIGNALS:
    void payloadTaken(const QString &windowId);
    // A return that was accepted (after the receiver took it).
    void sessionReturned(const QString &windowId);

private:
    struct PendingWindow {
        DetachedSessionHandoff handoff;
        QString token;
        std::optional<qint64> processId; // of the child started for it
        bool taken = false;
        bool returned = false;
    };
    struct Connection {
        QPointer<QLocalSocket> socket;
        BridgeFrameReader reader;
        std::optional<qint64> peerProcessId;
        QTimer *deadline = nullptr; // owned by the socket
        QString windowId; // set once its payload was taken
    };

    void onNewConnection();
    // Makes room for one more connection: the oldest that speaks for no window goes.
    bool evictIdleConnection();
    void armDeadline(Connection &connection);
    void onReadyRead(QLocalSocket *socket);
    void handle(Connection &connection, const Json &message);
    void handlePayloadRequest(Connection &connection, const Json &message);
    void handleReturn(Connection &connection, const Json &message);
    void reply(Connection &connection, const Json &message);
    void drop(QLocalSocket *socket);
    [[nodiscard]] ReturnOutcome offer(const DetachedSessionHandoff &handoff);

    QLocalServer *m_server = nullptr;
    bool m_registered = false;
    QHash<QString, PendingWindow> m_windows;
    QList<QString> m_windowOrder; // oldest first, for the pending limit
    QHash<QLocalSocket *, std::shared_ptr<Connection>> m_connections;
    QList<QLocalSocket *> m_connectionOrder; // oldest first
    QList<std::pair<QPointer<QObject>, ReturnReceiver>> m_receivers;
    ProcessStarter m_starter;
    std::chrono::milliseconds m_payloadTimeout = kPayloadTimeout;
    std::chrono::milliseconds m_frameTimeout = kFrameTimeout;
    Liveness m_liveness;
};

} // namespace lumo
