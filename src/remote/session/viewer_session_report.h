#pragma once

#include <QString>

namespace lumo {

// Where a viewer session stands; its view turns it into the status line. `detail` carries what a
// step names: the error of a failed connect, the host's reason for ending the session.
enum class ViewerStep {
    connecting,
    validating,
    wrongCredentials,
    preparing,
    openingSignaling,
    resuming,
    awaitingHost,
    connectFailed,
    restoring,
    approved,
    endedByHost,
    hostClosed,
    awaitingConsent,
    awaitingIce,
    showingPicture,
    hostUnreachable,
    failed,
    connectionLost,
    reconnecting,
};

struct ViewerStatus {
    ViewerStep step = ViewerStep::connecting;
    QString detail;

    [[nodiscard]] bool operator==(const ViewerStatus &) const = default;
};

// Something a viewer session tells its user once. `detail` carries the host's reason for ending
// the session, or the session code that connected.
enum class ViewerEvent {
    wrongCredentials,
    connectError,
    endedByHost,
    hostLeft,
    connected,
    connectionFailed,
    connectionLost,
};

struct ViewerNotice {
    ViewerEvent event = ViewerEvent::connectError;
    QString detail;

    [[nodiscard]] bool operator==(const ViewerNotice &) const = default;
};

} // namespace lumo
