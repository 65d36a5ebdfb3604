/*
 * Sorts remote ICE candidates into those to add now, those to queue and those to ignore, by
 * comparing text keys. While the remote description is unset, arrive() queues; takeHeld() then
 * moves the queued keys into the applied set, where later copies meet them as duplicates. An add
 * that failed is undone with forget().
 */
#include "remote/session/ice_candidate.h"

#include <utility>

namespace lumo {

// With candidate "c", no sdpMid and an sdpMLineIndex of 0, the key is "c|null|0".
QString iceCandidateKey(const PendingIceCandidate &candidate)
{
    const QString null = QStringLiteral("null");
    return candidate.candidate + QLatin1Char('|') + candidate.sdpMid.value_or(null) + QLatin1Char('|') +
           (candidate.sdpMLineIndex ? QString::number(*candidate.sdpMLineIndex) : null);
}

RemoteCandidateBuffer::Arrival RemoteCandidateBuffer::arrive(const PendingIceCandidate &candidate,
                                                             bool remoteDescriptionSet)
{
    const QString key = iceCandidateKey(candidate);
    if (m_appliedKeys.contains(key)) {
        return Arrival::duplicate;
    }
    if (!remoteDescriptionSet) {
        if (m_heldKeys.contains(key)) {
            return Arrival::duplicate;
        }
        // Tested after the duplicate check, so a copy of a queued candidate is still reported as a
        // duplicate when the queue is full.
        if (m_held.size() >= kMaxHeld) {
            return Arrival::dropped;
        }
        m_heldKeys.insert(key);
        m_held.append(candidate);
        return Arrival::held;
    }
    if (m_appliedKeys.size() >= kMaxApplied) {
        return Arrival::dropped;
    }
    // Recorded before the add, so the same candidate arriving again meanwhile is added once.
    m_appliedKeys.insert(key);
    return Arrival::apply;
}

QList<PendingIceCandidate> RemoteCandidateBuffer::takeHeld()
{
    const QList<PendingIceCandidate> held = std::exchange(m_held, {});
    m_heldKeys.clear();
    QList<PendingIceCandidate> due;
    for (const PendingIceCandidate &candidate : held) {
        const QString key = iceCandidateKey(candidate);
        // The queue is already emptied, so a candidate skipped here for the bound is gone unless
        // the peer sends it again.
        if (m_appliedKeys.contains(key) || m_appliedKeys.size() >= kMaxApplied) {
            continue;
        }
        m_appliedKeys.insert(key);
        due.append(candidate);
    }
    return due;
}

void RemoteCandidateBuffer::forget(const PendingIceCandidate &candidate)
{
    m_appliedKeys.remove(iceCandidateKey(candidate));
}

void RemoteCandidateBuffer::clear()
{
    m_appliedKeys.clear();
    m_held.clear();
    m_heldKeys.clear();
}

} // namespace lumo
