#pragma once

#include <QString>

#include <optional>

namespace lumo {

// A remote ICE candidate as the peer sent it, held until the remote description is set.
struct PendingIceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;

    friend bool operator==(const PendingIceCandidate &, const PendingIceCandidate &) = default;
};

// "candidate|sdpMid|sdpMLineIndex", an absent part written as "null": two candidates with the same
// key are the same candidate and are added once.
[[nodiscard]] QString iceCandidateKey(const PendingIceCandidate &candidate);

} // namespace lumo
