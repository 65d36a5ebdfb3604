#pragma once

// What the parts of PeerConnection (its .cpp files) share and nobody else sees.

#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/sdp_edit.h"

#include <atomic>

namespace lumo::rtc {

struct PeerConnection::Fingerprint : DtlsFingerprint { };

struct PeerConnection::Shared {
    PosterRef poster;
    PeerConnection *self = nullptr; // only dereferenced in posted work, on the GUI thread
    GstPtr<GstElement> pipeline;
    QStringList secrets; // texts that must never reach a log or an error (TURN user names and credentials)
    // Datagrams the peer's transport handed to the engine; counted on the transport's threads.
    std::atomic<quint64> packetsFromPeer{0};
    // The RTCP report interval for the RTP sessions, in nanoseconds; 0 keeps the engine's default.
    std::atomic<quint64> reportIntervalNs{0};

    [[nodiscard]] QString scrub(QString text) const
    {
        for (const auto &secret : secrets) {
            if (!secret.isEmpty()) {
                text.replace(secret, QStringLiteral("***"));
            }
        }
        return text;
    }
};

struct PeerConnection::IncomingChannel {
    GstPtr<GstWebRTCDataChannel> channel;
    std::shared_ptr<detail::DataChannelLink> link;
    std::vector<gulong> handlerIds;
};

} // namespace lumo::rtc
