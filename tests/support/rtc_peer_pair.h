#pragma once

#include "remote/session/rtc/peer_connection.h"

#include <qcoro/qcorotask.h>

#include <QList>

#include <memory>

namespace lumo::test {

// Two engine peers in one process with the signaling done directly: the host offers, the viewer
// answers, and candidates trickle both ways, held until the other side has its remote description.
// Shared by the engine tests and the benchmark (which builds without Qt Test).
struct RtcPeerPair {
    explicit RtcPeerPair(const rtc::RtcConfiguration &configuration = {});

    QCoro::Task<> negotiate();
    // For tests that set the descriptions themselves: once a side has its remote description, the
    // candidates held for it are added and later ones go straight through.
    QCoro::Task<> viewerHasRemoteDescription();
    QCoro::Task<> hostHasRemoteDescription();

    std::unique_ptr<rtc::PeerConnection> host;
    std::unique_ptr<rtc::PeerConnection> viewer;

private:
    QList<rtc::IceCandidateInit> m_toViewer;
    QList<rtc::IceCandidateInit> m_toHost;
    bool m_viewerReady = false;
    bool m_hostReady = false;
};

} // namespace lumo::test
