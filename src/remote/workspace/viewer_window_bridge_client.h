#pragma once

#include "core/async.h"
#include "core/json.h"
#include "remote/workspace/window_bridge_frames.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QLocalSocket;

namespace lumo {

struct DetachedSessionHandoff;

class WindowBridgeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the main window answered to a handed-back session.
enum class ReturnAnswer {
    accepted,
    noWorkspace, // no viewer workspace open there
    tooManyTabs,
    refused, // not this window's session, or it went back already
    unreachable, // the main window is gone or didn't answer
};

// A detached window's end of the window bridge: one connection to the main window's bridge for the
// window's whole life. It takes the window's payload once and later hands the session back; the
// connection closing means the main window has gone. GUI thread only.
class ViewerWindowBridgeClient final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kReplyTimeout{10000};

    // Connected, or throws WindowBridgeError.
    static QCoro::Task<std::shared_ptr<ViewerWindowBridgeClient>> open(QString serverName);
    ~ViewerWindowBridgeClient() override;

    // The payload text the main window keeps for this window; throws WindowBridgeError when it
    // refuses or can't be reached.
    QCoro::Task<QString> takePayload(QString windowId, QString token);
    QCoro::Task<ReturnAnswer> returnSession(DetachedSessionHandoff handoff);
    // For a window going away without waiting: the frame is written out before this returns.
    void returnSessionWithoutWaiting(const DetachedSessionHandoff &handoff);
    [[nodiscard]] bool isConnected() const;

Q_SIGNALS:
    // The main window closed the bridge (it quit or crashed).
    void mainWindowGone();
    void replyArrived();

private:
    explicit ViewerWindowBridgeClient(QLocalSocket *socket);
    void onReadyRead();
    // The reply to the one request in flight; none when the bridge went or the time ran out.
    QCoro::Task<std::optional<Json>> request(Json message);

    QPointer<QLocalSocket> m_socket;
    BridgeFrameReader m_reader;
    std::optional<Json> m_reply;
    bool m_requestInFlight = false;
    // Once closed (by the main window or by our own leave), the bridge stays closed.
    bool m_bridgeClosed = false;
    Liveness m_liveness;
};

} // namespace lumo
