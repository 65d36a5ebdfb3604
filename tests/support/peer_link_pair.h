/*
 * Connects two links inside one process: each side's local candidates are handed straight to the
 * other, and negotiate() carries one offer and one answer between them. The candidate handlers are
 * connected in the constructor, before negotiate() sets a local description, so early candidates
 * find a receiver.
 */
#pragma once

#include "core/async.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/peer_connection.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace lumo::test {

// A host link and a viewer link with the signaling done directly: candidates trickle both ways
// through addRemoteCandidate, so the viewer's first ones arrive before its remote description.
struct PeerLinkPair {
    PeerLinkPair()
        : host(std::make_unique<PeerLink>(PeerLink::Side::host, rtc::RtcConfiguration{})),
          viewer(std::make_unique<PeerLink>(PeerLink::Side::viewer, rtc::RtcConfiguration{}))
    {
        // The handler captures this pair, so the pair has to stay at one address while its links
        // live.
        QObject::connect(host.get(), &PeerLink::localCandidate, viewer.get(), [this](const rtc::IceCandidateInit &c) {
            spawn(viewer->addRemoteCandidate(PendingIceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex}));
        });
        QObject::connect(viewer.get(), &PeerLink::localCandidate, host.get(), [this](const rtc::IceCandidateInit &c) {
            spawn(host->addRemoteCandidate(PendingIceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex}));
        });
    }

    QCoro::Task<> negotiate()
    {
        // The channels come before the offer so that its description can include them.
        host->createChannels();
        const rtc::SessionDescription offer = co_await host->peer()->createOffer();
        co_await host->peer()->setLocalDescription(offer);
        // A refused description ends the negotiation here, before an answer is made for it.
        if (!co_await viewer->applyRemoteDescription(offer)) {
            throw std::runtime_error("offer not applied");
        }
        const rtc::SessionDescription answer = co_await viewer->peer()->createAnswer();
        co_await viewer->peer()->setLocalDescription(answer);
        if (!co_await host->applyRemoteDescription(answer)) {
            throw std::runtime_error("answer not applied");
        }
    }

    std::unique_ptr<PeerLink> host;
    std::unique_ptr<PeerLink> viewer;
};

} // namespace lumo::test
