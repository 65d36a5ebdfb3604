#pragma once

#include <QList>
#include <QSet>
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

// The remote candidates of one offer/answer exchange: each distinct one is added once, those that
// arrive before the remote description are held until it is set, and a peer can make neither list
// grow without bound. Clear it whenever a new exchange starts.
class RemoteCandidateBuffer final {
public:
    // A real peer sends a handful per exchange; anything beyond is dropped.
    static constexpr int kMaxHeld = 256;
    static constexpr int kMaxApplied = 256;

    enum class Arrival {
        apply, // add it now; its key is recorded as applied
        held, // queued until the remote description is set
        duplicate, // already applied or already held
        dropped, // over a bound
    };

    // Whether to add `candidate` now, given whether the remote description is set.
    [[nodiscard]] Arrival arrive(const PendingIceCandidate &candidate, bool remoteDescriptionSet);
    // Once the remote description is set: the held candidates not applied meanwhile, in arrival
    // order, each now recorded as applied. Nothing stays held.
    [[nodiscard]] QList<PendingIceCandidate> takeHeld();
    // An add that failed: the same candidate may be tried again when it arrives again.
    void forget(const PendingIceCandidate &candidate);
    void clear();

private:
    QSet<QString> m_appliedKeys;
    QList<PendingIceCandidate> m_held;
    QSet<QString> m_heldKeys;
};

} // namespace lumo
