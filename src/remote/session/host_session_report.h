#pragma once

#include "remote/session/capture_failure.h"

#include <QString>

#include <optional>

namespace lumo {

// Where a host session stands; its page turns it into the status line. `detail` carries what a
// step names: the error for the failures, the reason the viewer was told for a refusal. A share
// that failed to capture names why in `capture`, with the backend's own text (if any) in `detail`.
enum class HostStep {
    idle,
    creatingSession,
    sessionReady,
    createFailed,
    viewerResumed,
    viewerRefused,
    shareStarting,
    preparingScreen,
    shareCancelled,
    waitingForViewer,
    shareFailed,
    connecting,
    connected,
    iceFailed,
    connectionLost,
};

struct HostStatus {
    HostStep step = HostStep::idle;
    QString detail;
    std::optional<CaptureFailure> capture;

    [[nodiscard]] bool operator==(const HostStatus &) const = default;
};

// Something a host session tells its user once. `detail` carries the error of a failed refresh
// and who started or stopped a recording (as the peer named itself).
enum class HostEvent {
    sessionCreated,
    createFailed,
    peerRecordingStarted,
    peerRecordingStopped,
    viewerLeft,
    shareFailed,
    credentialsRefreshed,
    refreshFailed,
    remoteConnected,
    connectionFailed,
    connectionLost,
};

struct HostNotice {
    HostEvent event = HostEvent::sessionCreated;
    QString detail;

    [[nodiscard]] bool operator==(const HostNotice &) const = default;
};

} // namespace lumo
