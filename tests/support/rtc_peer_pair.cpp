/*
 * Runs an offer/answer exchange between two peers and keeps candidates back until the receiving
 * side can take them. Each direction has a queue and a ready flag: candidates are queued while the
 * flag is false, and the matching HasRemoteDescription step sets it and empties the queue. That
 * step has to follow setRemoteDescription on the same side, as it does in negotiate().
 */
#include "support/rtc_peer_pair.h"

#include "core/async.h"

#include <utility>

namespace lumo::test {

RtcPeerPair::RtcPeerPair(const rtc::RtcConfiguration &configuration)
    : host(std::make_unique<rtc::PeerConnection>(configuration)),
      viewer(std::make_unique<rtc::PeerConnection>(configuration))
{
    QObject::connect(host.get(), &rtc::PeerConnection::localIceCandidate, host.get(),
                     [this](const rtc::IceCandidateInit &candidate) {
                         if (m_viewerReady) {
                             spawn(viewer->addIceCandidate(candidate));
                         } else {
                             m_toViewer.append(candidate);
                         }
                     });
    QObject::connect(viewer.get(), &rtc::PeerConnection::localIceCandidate, viewer.get(),
                     [this](const rtc::IceCandidateInit &candidate) {
                         if (m_hostReady) {
                             spawn(host->addIceCandidate(candidate));
                         } else {
                             m_toHost.append(candidate);
                         }
                     });
}

QCoro::Task<> RtcPeerPair::negotiate()
{
    const rtc::SessionDescription offer = co_await host->createOffer();
    co_await host->setLocalDescription(offer);
    co_await viewer->setRemoteDescription(offer);
    co_await viewerHasRemoteDescription();
    const rtc::SessionDescription answer = co_await viewer->createAnswer();
    co_await viewer->setLocalDescription(answer);
    co_await host->setRemoteDescription(answer);
    co_await hostHasRemoteDescription();
}

QCoro::Task<> RtcPeerPair::viewerHasRemoteDescription()
{
    // Set before the loop, which suspends: a candidate arriving meanwhile goes straight to the
    // peer instead of into a queue already emptied.
    m_viewerReady = true;
    // The exchange leaves the member empty, so a repeated call adds no candidate twice.
    for (const auto &candidate : std::exchange(m_toViewer, {})) {
        co_await viewer->addIceCandidate(candidate);
    }
}

QCoro::Task<> RtcPeerPair::hostHasRemoteDescription()
{
    m_hostReady = true;
    for (const auto &candidate : std::exchange(m_toHost, {})) {
        co_await host->addIceCandidate(candidate);
    }
}

} // namespace lumo::test
