/*
 * Runs one peer connection from set-up to teardown: engine signals are wired in the constructor,
 * known data channels get a fixed slot, and messages and state changes go out as the link's own
 * signals. Channels come from createChannels() or from the engine's dataChannel signal, and both
 * ways end in bindChannel(). Candidates and a video track that arrive before the remote
 * description wait until applyRemoteDescription() lets them through. On the host a timer compares
 * traffic counters to notice a silent peer. close() ends it all and invalidates the liveness token
 * that waiting coroutines test.
 */
#include "remote/session/peer_link.h"

#include "core/log_rate_limiter.h"
#include "remote/session/host_data_channels.h"
#include "remote/session/rtc/data_channel.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/remote_video_track.h"

#include <QLoggingCategory>

namespace lumo {

Q_LOGGING_CATEGORY(lcPeerLink, "lumo.remote.peer")

namespace {

// Lines about what a peer sent: a flood of bad input must not flood the log too.
LogRateLimiter &peerInputLog()
{
    // Created on first use and shared by all links in the process, so the limit also holds across
    // a series of links.
    static LogRateLimiter limiter;
    return limiter;
}

// The enumerator's value is the slot number, 0 to 3, in the per-channel arrays; a new enumerator
// needs kPeerChannelCount raised with it.
constexpr std::size_t index(PeerChannel which)
{
    return static_cast<std::size_t>(which);
}

} // namespace

// The match is exact and case-sensitive. Both input labels lead to the same slot, so if a peer
// opens both, the one bound later takes the slot.
std::optional<PeerChannel> peerChannelForLabel(const QString &label)
{
    if (label == QLatin1String(kInputReliableLabel) || label == QLatin1String("input")) {
        return PeerChannel::inputReliable;
    }
    if (label == QLatin1String(kInputRealtimeLabel)) {
        return PeerChannel::inputRealtime;
    }
    if (label == QLatin1String(kFilesLabel)) {
        return PeerChannel::files;
    }
    if (label == QLatin1String(kClipboardLabel)) {
        return PeerChannel::clipboard;
    }
    return std::nullopt;
}

PeerLink::PeerLink(Side side, const rtc::RtcConfiguration &configuration, QObject *parent)
    : QObject(parent), m_side(side), m_peer(new rtc::PeerConnection(configuration, this))
{
    rtc::PeerConnection *peer = m_peer;
    connect(peer, &rtc::PeerConnection::localIceCandidate, this, &PeerLink::localCandidate);
    connect(peer, &rtc::PeerConnection::iceConnectionStateChanged, this, &PeerLink::onIceState);
    // An idle viewer reports no less often than a browser does.
    peer->setReportInterval(kReportInterval);
    m_pathTimer.setInterval(kPathProbeInterval);
    connect(&m_pathTimer, &QTimer::timeout, this, &PeerLink::checkPath);
    connect(peer, &rtc::PeerConnection::dataChannel, this, &PeerLink::onIncomingChannel);
    connect(peer, &rtc::PeerConnection::remoteVideoTrack, this, &PeerLink::onRemoteTrack);
    connect(peer, &rtc::PeerConnection::errorOccurred, this,
            [this](const QString &error) { qCWarning(lcPeerLink).noquote() << tag() + " engine error: " + error; });
}

// Closing here detaches the engine object first; as a child it would otherwise be deleted at once
// by the QObject destructor.
PeerLink::~PeerLink()
{
    close();
}

void PeerLink::onIceState(rtc::IceConnectionState state)
{
    const bool up = state == rtc::IceConnectionState::connected || state == rtc::IceConnectionState::completed;
    // Only the host watches: a viewer hears nothing from a host whose capture pauses on a still
    // screen, while the viewer's receiver reports and input reach the host all the time.
    if (up && !m_iceUp && m_side == Side::host && m_peer != nullptr) {
        m_pathLost = false;
        m_silenceAnnounced = false;
        // The counters as they stand now are the baseline, so only traffic after this moment
        // counts as a sign of life.
        m_lastHeard = HeardMark{m_peer->packetsFromPeer(), m_messagesSeen};
        m_sinceHeard.start();
        m_pathTimer.start();
    } else if (!up) {
        m_pathTimer.stop();
    }
    m_iceUp = up;
    // Emitted last, so a receiver that asks pathAlive() already gets the answer for the new state.
    Q_EMIT iceConnectionStateChanged(state);
}

// Silence is measured from the last probe that saw a counter move, not from the packet itself.
// With a probe every 250 ms, a peer whose last packet came just after a probe is noticed by the
// next one; peerSilent then follows about 4 s later and pathLost about 9 s later, each at the
// first probe past its limit.
void PeerLink::checkPath()
{
    if (m_closed || m_peer == nullptr || !m_iceUp) {
        return;
    }
    const HeardMark heard{m_peer->packetsFromPeer(), m_messagesSeen};
    if (heard != m_lastHeard) {
        m_lastHeard = heard;
        m_sinceHeard.start();
        m_silenceAnnounced = false;
        // Clears the flag and tests its old value in one step: a silence that ended before the
        // loss limit brings no pathRestored.
        if (std::exchange(m_pathLost, false)) {
            qCInfo(lcPeerLink).noquote() << tag() + QStringLiteral(" the peer is heard again");
            Q_EMIT pathRestored();
        }
        return;
    }
    const qint64 silentMs = m_sinceHeard.elapsed();
    if (!m_silenceAnnounced && silentMs >= kInputSilenceLimit.count()) {
        m_silenceAnnounced = true;
        qCInfo(lcPeerLink).noquote() << tag() + QStringLiteral(" nothing heard from the peer for %1 ms").arg(silentMs);
        Q_EMIT peerSilent();
        // A receiver may have closed the link.
        if (m_closed) {
            return;
        }
    }
    // Once the loss is reported, later probes of the same silence stop here, so pathLost goes out
    // once until the peer is heard again.
    if (m_pathLost || silentMs < kLossSilenceLimit.count()) {
        return;
    }
    // Watching goes on: a path that comes back is reported as well.
    m_pathLost = true;
    qCWarning(lcPeerLink).noquote()
        << tag() + QStringLiteral(" nothing heard from the peer for %1 ms: path lost").arg(silentMs);
    Q_EMIT pathLost();
}

QString PeerLink::tag() const
{
    return m_side == Side::host ? QStringLiteral("[Host]") : QStringLiteral("[Viewer]");
}

rtc::PeerConnection *PeerLink::peer() const
{
    return m_peer;
}

rtc::DataChannel *PeerLink::channel(PeerChannel which) const
{
    return m_channels[index(which)];
}

bool PeerLink::isOpen(PeerChannel which) const
{
    const rtc::DataChannel *found = m_channels[index(which)];
    return found != nullptr && found->state() == rtc::DataChannelState::open;
}

bool PeerLink::send(PeerChannel which, const QString &text)
{
    // isOpen() comes first because it also rules out an empty slot before the pointer is used.
    return isOpen(which) && m_channels[index(which)]->send(text);
}

rtc::RemoteVideoTrack *PeerLink::remoteTrack() const
{
    return m_remoteTrack;
}

void PeerLink::createChannels()
{
    // The flag is tested last and set in the same step, so a call on a closed link leaves it
    // untouched and a second call creates nothing.
    if (m_closed || m_peer == nullptr || std::exchange(m_channelsCreated, true)) {
        return;
    }
    const QList<HostDataChannelSpec> &specs = hostDataChannels();
    for (const HostDataChannelSpec &spec : specs) {
        if (const std::optional<PeerChannel> which = peerChannelForLabel(spec.label)) {
            bindChannel(*which, m_peer->createDataChannel(spec.label, spec.init));
        }
    }
}

void PeerLink::onIncomingChannel(rtc::DataChannel *channel)
{
    if (channel == nullptr || m_closed) {
        return;
    }
    const std::optional<PeerChannel> which = peerChannelForLabel(channel->label());
    if (!which) {
        // The label is the peer's own text, so at most 64 characters of it reach the log.
        qCInfo(lcPeerLink).noquote() << tag() + " unknown data channel ignored: " + channel->label().left(64);
        return;
    }
    bindChannel(*which, channel);
}

// The handlers compare their channel with the slot's current one: after another channel takes the
// slot, the earlier one's messages, opening and closing are no longer passed on.
void PeerLink::bindChannel(PeerChannel which, rtc::DataChannel *channel)
{
    if (channel == nullptr) {
        return;
    }
    m_channels[index(which)] = channel;
    // A channel that replaces another in this slot gets its own channelOpened.
    m_openAnnounced[index(which)] = false;
    const QString label = channel->label();
    connect(channel, &rtc::DataChannel::stateChanged, this, [this, label](rtc::DataChannelState state) {
        qCInfo(lcPeerLink).noquote() << tag() + " " + label + " state: " + rtc::stateName(state);
    });
    connect(channel, &rtc::DataChannel::messageReceived, this,
            [this, which, channel](const QByteArray &data, bool isBinary) {
                if (channel == m_channels[index(which)]) {
                    // Counted before the signal goes out; checkPath() reads this counter next to
                    // the engine's packet count.
                    ++m_messagesSeen;
                    Q_EMIT messageReceived(which, data, isBinary);
                }
            });
    connect(channel, &rtc::DataChannel::closed, this, [this, which, channel] {
        if (channel == m_channels[index(which)]) {
            Q_EMIT channelClosed(which);
        }
    });
    // A channel handed to the answerer may already be open and still report opening: announce once.
    auto announceOpen = [this, which, channel] {
        // The exchange stands last, so a call that finds the channel not yet open doesn't use up
        // the one announcement.
        if (channel != m_channels[index(which)] || channel->state() != rtc::DataChannelState::open ||
            std::exchange(m_openAnnounced[index(which)], true)) {
            return;
        }
        Q_EMIT channelOpened(which);
    };
    connect(channel, &rtc::DataChannel::opened, this, announceOpen);
    // Called after the handlers are connected, so a receiver of channelOpened can use the channel
    // at once and its replies are heard.
    announceOpen();
}

void PeerLink::onRemoteTrack(rtc::RemoteVideoTrack *track)
{
    if (track == nullptr || m_closed) {
        return;
    }
    if (!m_remoteDescriptionSet) {
        m_heldTrack = track;
        return;
    }
    m_remoteTrack = track;
    Q_EMIT remoteTrackChanged(track);
}

// The description is taken by value because the coroutine can outlive the caller's copy.
QCoro::Task<bool> PeerLink::applyRemoteDescription(rtc::SessionDescription description)
{
    rtc::PeerConnection *peer = m_peer;
    if (m_closed || peer == nullptr || m_remoteDescriptionClaimed) {
        co_return false;
    }
    // Taken before the first await: afterwards the link may be closed or destroyed, so the token
    // is tested before any member is touched.
    const Liveness::Token alive = m_liveness.token();
    // Claimed before the await: a second description arriving meanwhile is not applied on top.
    // Candidates stay held until the description is really set.
    m_remoteDescriptionClaimed = true;
    try {
        co_await peer->setRemoteDescription(description);
    } catch (...) {
        if (alive) {
            m_remoteDescriptionClaimed = false;
        }
        throw;
    }
    if (!alive || m_peer == nullptr) {
        co_return false;
    }
    // Set before the held candidates are added, so one that arrives during the awaits below is
    // judged as coming after the description instead of being held with nobody left to take it.
    m_remoteDescriptionSet = true;
    const QList<PendingIceCandidate> held = m_remoteCandidates.takeHeld();
    for (const PendingIceCandidate &candidate : held) {
        const bool added = co_await addCandidateNow(candidate);
        if (!alive) {
            co_return false;
        }
        if (!added) {
            // Forgotten so that the same candidate, sent again, isn't turned away as a duplicate.
            m_remoteCandidates.forget(candidate);
        }
    }
    if (rtc::RemoteVideoTrack *track = std::exchange(m_heldTrack, nullptr)) {
        m_remoteTrack = track;
        Q_EMIT remoteTrackChanged(track);
    }
    co_return true;
}

QCoro::Task<> PeerLink::addRemoteCandidate(PendingIceCandidate candidate)
{
    if (m_closed || m_peer == nullptr) {
        co_return;
    }
    // Only `apply` goes on to the engine. A held candidate is added later by
    // applyRemoteDescription(), and a duplicate needs nothing.
    switch (m_remoteCandidates.arrive(candidate, m_remoteDescriptionSet)) {
    case RemoteCandidateBuffer::Arrival::apply:
        break;
    case RemoteCandidateBuffer::Arrival::dropped:
        if (const auto line = peerInputLog().admit(
                QStringLiteral("candidates"), tag() + QStringLiteral(" too many remote candidates; dropped one"))) {
            qCWarning(lcPeerLink).noquote() << *line;
        }
        co_return;
    case RemoteCandidateBuffer::Arrival::held:
    case RemoteCandidateBuffer::Arrival::duplicate:
        co_return;
    }
    const Liveness::Token alive = m_liveness.token();
    const bool added = co_await addCandidateNow(candidate);
    if (alive && !added) {
        m_remoteCandidates.forget(candidate);
    }
}

QCoro::Task<bool> PeerLink::addCandidateNow(PendingIceCandidate candidate)
{
    rtc::PeerConnection *peer = m_peer;
    if (peer == nullptr) {
        co_return false;
    }
    try {
        const rtc::IceCandidateInit init{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
        co_await peer->addIceCandidate(init);
        co_return true;
    } catch (const std::exception &error) {
        // The failure ends here as false, so one bad candidate doesn't stop the loop over the held
        // ones.
        qCWarning(lcPeerLink).noquote() << tag() + " remote candidate skipped: " + QString::fromUtf8(error.what());
    }
    co_return false;
}

void PeerLink::forgetHeldCandidates()
{
    if (!m_remoteDescriptionSet) {
        m_remoteCandidates.clear();
    }
}

void PeerLink::close()
{
    if (m_closed) {
        return;
    }
    // Set before anything is torn down, so a nested call returns at once and waiting coroutines
    // find their token invalid.
    m_closed = true;
    m_liveness.invalidate();
    m_pathTimer.stop();
    m_iceUp = false;
    for (QPointer<rtc::DataChannel> &channel : m_channels) {
        if (channel != nullptr) {
            // Disconnected before closing, so the channel's own closing doesn't come out as
            // channelClosed.
            channel->disconnect(this);
            channel->close();
        }
        channel = nullptr;
    }
    m_remoteTrack = nullptr;
    m_heldTrack = nullptr;
    m_remoteCandidates.clear();
    if (m_peer != nullptr) {
        rtc::PeerConnection *peer = m_peer;
        // Cleared before the engine is closed, so peer() already returns null while that runs.
        m_peer = nullptr;
        peer->disconnect(this);
        peer->close();
        // Its engine callbacks may still be queued: it goes on a later turn.
        peer->setParent(nullptr);
        peer->deleteLater();
    }
}

} // namespace lumo
