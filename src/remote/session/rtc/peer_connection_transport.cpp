/*
 * Reacts to the state of the WebRTC transport: it enlarges receive buffers, compares the peer's
 * certificate with its description, reports pipeline errors and feeds statistics to the senders.
 * Engine state arrives in handleIceState and handleConnectionState, while a DTLS state change is
 * posted to the GUI thread and leads to the certificate check. A mismatch ends in failConnection,
 * which sets m_closed before anything else is told, and that flag then stops the checks, key frame
 * requests and statistics. Both state handlers ignore a repeated state, so they can call each
 * other's paths without looping.
 */
#include "remote/session/rtc/peer_connection_parts.h"

#include "core/async.h"
#include "remote/session/rtc/engine_stats.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <algorithm>

namespace lumo::rtc {

namespace {

constexpr int kReceiveBufferBytes = 4 * 1024 * 1024; // a 1080p keyframe arrives as one burst

// Walks two "transport" properties down from the owner and sets the buffer on the ICE transport it
// finds. A missing link, as before negotiation, leaves done untouched; it is never set back to
// false, so one success among several owners counts.
void setReceiveBuffer(GObject *owner, bool &done)
{
    // receiver/sctp transport → DTLS transport → ICE transport
    GObject *dtls = nullptr;
    g_object_get(owner, "transport", &dtls, nullptr);
    // g_object_get hands over a new reference for an object property, so each result goes straight
    // into an owning pointer, early returns included.
    const GObjectPtr<GObject> dtlsOwned(dtls);
    if (!dtls) {
        return;
    }
    GObject *ice = nullptr;
    g_object_get(dtls, "transport", &ice, nullptr);
    const GObjectPtr<GObject> iceOwned(ice);
    // The property belongs to the concrete ICE transport, not to each possible implementation.
    // Setting an unknown one would log a GLib warning and still mark the work as done.
    if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "receive-buffer-size")) {
        g_object_set(ice, "receive-buffer-size", kReceiveBufferBytes, nullptr);
        done = true;
    }
}

} // namespace

void PeerConnection::enlargeReceiveBuffers()
{
    bool done = false;
    GArray *transceivers = nullptr;
    g_signal_emit_by_name(m_webrtcbin.get(), "get-transceivers", &transceivers);
    if (transceivers) {
        // The array holds the transceivers for the loop: no reference is taken on an element, so
        // none may be used after the array is released.
        for (guint i = 0; i < transceivers->len; ++i) {
            auto *transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver *, i);
            GObject *receiver = nullptr;
            g_object_get(transceiver, "receiver", &receiver, nullptr);
            const GObjectPtr<GObject> receiverOwned(receiver);
            if (receiver) {
                setReceiveBuffer(receiver, done);
            }
        }
        g_array_unref(transceivers);
    }
    GObject *sctp = nullptr;
    g_object_get(m_webrtcbin.get(), "sctp-transport", &sctp, nullptr);
    const GObjectPtr<GObject> sctpOwned(sctp);
    if (sctp) {
        setReceiveBuffer(sctp, done);
    }
    // Stays false while no ICE transport could be reached, and handleIceState then tries again at
    // the next change of state.
    m_buffersEnlarged = done;
}

// May run more than once for one connection: when the connected state arrives while ICE is still
// new, handleConnectionState asks here and then again through handleIceState.
void PeerConnection::requestKeyFrames()
{
    if (m_closed) {
        return;
    }
    // What was encoded before the path existed never reached the viewer, who would otherwise wait
    // for the next periodic keyframe or for its own request to come back.
    for (const auto &sender : std::as_const(m_senders)) {
        if (sender) {
            sender->requestKeyFrame();
        }
    }
}

void PeerConnection::handleIceState(IceConnectionState state)
{
    if (state == m_iceState) {
        return;
    }
    m_iceState = state;
    qCInfo(lcRtc).noquote() << "[PeerConnection] ICE state:" << stateName(state);
    // Done before the signal goes out and before key frames are requested, so the burst they cause
    // meets the larger buffer if the transport exists by now.
    if (!m_buffersEnlarged && !m_closed) {
        enlargeReceiveBuffers();
    }
    if (state == IceConnectionState::connected || state == IceConnectionState::completed) {
        requestKeyFrames();
    }
    Q_EMIT iceConnectionStateChanged(state);
}

// Collects each DTLS transport once, from both sides of the transceivers and from SCTP. With
// bundling they share one: two transceivers and a data channel give five lookups of the same
// object but a single entry. The returned pointers own their references, so a caller may keep
// them.
std::vector<GObjectPtr<GObject>> PeerConnection::dtlsTransports() const
{
    std::vector<GObjectPtr<GObject>> transports;
    const auto keep = [&transports](GObject *dtls) {
        if (dtls == nullptr) {
            return;
        }
        // Takes ownership before the duplicate test, so the extra reference of a transport already
        // listed is dropped on return.
        GObjectPtr<GObject> owned(dtls);
        if (std::none_of(transports.begin(), transports.end(), [dtls](const auto &t) { return t.get() == dtls; })) {
            transports.push_back(std::move(owned));
        }
    };
    GArray *transceivers = nullptr;
    g_signal_emit_by_name(m_webrtcbin.get(), "get-transceivers", &transceivers);
    if (transceivers) {
        for (guint i = 0; i < transceivers->len; ++i) {
            auto *transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver *, i);
            for (const char *side : {"sender", "receiver"}) {
                GObject *endpoint = nullptr;
                g_object_get(transceiver, side, &endpoint, nullptr);
                const GObjectPtr<GObject> endpointOwned(endpoint);
                GObject *dtls = nullptr;
                if (endpoint) {
                    g_object_get(endpoint, "transport", &dtls, nullptr);
                }
                keep(dtls);
            }
        }
        g_array_unref(transceivers);
    }
    GObject *sctp = nullptr;
    g_object_get(m_webrtcbin.get(), "sctp-transport", &sctp, nullptr);
    const GObjectPtr<GObject> sctpOwned(sctp);
    if (sctp) {
        GObject *dtls = nullptr;
        g_object_get(sctp, "transport", &dtls, nullptr);
        keep(dtls);
    }
    return transports;
}

// One connected transport with another digest is enough for false. With no fingerprint to compare
// against, the answer is true.
bool PeerConnection::remoteCertificateMatches() const
{
    if (!m_remoteFingerprint) {
        return true;
    }
    for (const auto &transport : dtlsTransports()) {
        GstWebRTCDTLSTransportState state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
        gchar *pem = nullptr;
        g_object_get(transport.get(), "state", &state, "remote-certificate", &pem, nullptr);
        const GCharPtr pemOwned(pem);
        // Transports still in their handshake are passed over: they may have no certificate yet,
        // and comparing that would fail a connection that is merely starting.
        if (state == GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED &&
            certificateDigest(QByteArray(pem ? pem : ""), m_remoteFingerprint->type) != m_remoteFingerprint->digest) {
            return false;
        }
    }
    return true;
}

// Can be called again as transports appear: those already in m_dtlsWatches are skipped, so each
// gets one handler.
void PeerConnection::watchDtlsTransports()
{
    for (auto &transport : dtlsTransports()) {
        if (std::any_of(m_dtlsWatches.begin(), m_dtlsWatches.end(),
                        [&transport](const auto &watch) { return watch.first.get() == transport.get(); })) {
            continue;
        }
        // The DTLS thread reports the handshake before any SCTP or media data is carried over it,
        // so the check runs before a channel can open.
        const gulong id = connectShared(
            transport.get(), "notify::state",
            +[](GObject *, GParamSpec *, gpointer data) {
                auto &shared = sharedState<Shared>(data);
                // The notification comes on an engine thread, so self is only carried along here
                // and used in the posted call.
                shared.poster->post([self = shared.self] { self->checkRemoteCertificate(); });
            },
            m_shared);
        m_dtlsWatches.emplace_back(std::move(transport), id);
    }
    // A transport that connected before its handler was attached sends no further notification for
    // that, so the present state is checked once as well.
    checkRemoteCertificate();
}

void PeerConnection::checkRemoteCertificate()
{
    if (!m_closed && !remoteCertificateMatches()) {
        // webrtcbin 1.22 takes any certificate; a peer in the middle must not get the session.
        failConnection(QStringLiteral("the peer's DTLS certificate does not match its description"));
    }
}

// A failed write after the peer closed its transport is an ordinary end: it is logged once and not
// emitted. Other errors, and write errors while no transport is closed, reach errorOccurred.
void PeerConnection::handlePipelineError(const QString &text, bool transportWrite)
{
    if (m_closed) {
        return;
    }
    if (transportWrite && peerClosedTransport()) {
        // The peer left (it sent close_notify); what was still on its way can't be written.
        if (!std::exchange(m_peerCloseLogged, true)) {
            qCInfo(lcRtc) << "[PeerConnection] the peer closed the connection";
        }
        return;
    }
    qCWarning(lcRtc).noquote() << "[PeerConnection] pipeline error:" << text;
    Q_EMIT errorOccurred(text);
}

bool PeerConnection::peerClosedTransport() const
{
    for (const auto &transport : dtlsTransports()) {
        GstWebRTCDTLSTransportState state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
        g_object_get(transport.get(), "state", &state, nullptr);
        if (state == GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED) {
            return true;
        }
    }
    return false;
}

void PeerConnection::failConnection(const QString &reason)
{
    qCWarning(lcRtc).noquote() << "[PeerConnection]" << reason;
    // Closed comes first because the calls below look at it, and the liveness token dies before
    // any waiter resumes, so a resumed coroutine can tell that it must not touch this object.
    m_closed = true;
    m_liveness.invalidate();
    shutdownPipeline(Shutdown::immediate);
    // The list is emptied before the loop, and operations nobody holds any more are skipped.
    // Failing them later keeps their waiters from running in the middle of this teardown.
    for (auto &weak : std::exchange(m_pendingOps, {})) {
        if (auto op = weak.lock()) {
            op->failLater(reason);
        }
    }
    Q_EMIT errorOccurred(reason);
    for (const auto &channel : std::as_const(m_channels)) {
        if (channel) {
            channel->handleClosed();
        }
    }
    // The states change last, after the reason was emitted. As m_closed is set, the ICE handler
    // does not touch the transports again.
    handleIceState(IceConnectionState::failed);
    handleConnectionState(PeerConnectionState::failed);
}

void PeerConnection::handleConnectionState(PeerConnectionState state)
{
    if (state == m_connectionState) {
        return;
    }
    if (state == PeerConnectionState::connected) {
        checkRemoteCertificate();
        // The check may just have failed the connection and, through a nested call, set the state
        // to failed. Going on would overwrite that with connected.
        if (m_closed) {
            return;
        }
    }
    m_connectionState = state;
    if (state == PeerConnectionState::connected) {
        m_everConnected = true;
        m_connectTimer.stop();
    }
    qCInfo(lcRtc).noquote() << "[PeerConnection] connection state:" << stateName(state);
    if (state == PeerConnectionState::connected) {
        // Once DTLS is up the keys exist: a keyframe encoded before was dropped unsent.
        requestKeyFrames();
    }
    Q_EMIT connectionStateChanged(state);
    // webrtcbin 1.22 derives the ICE state from media transceivers only, so a connection that carries
    // just data channels would never leave "new": a connected peer connection implies connected ICE.
    if (state == PeerConnectionState::connected &&
        (m_iceState == IceConnectionState::newState || m_iceState == IceConnectionState::checking ||
         m_iceState == IceConnectionState::failed)) {
        handleIceState(IceConnectionState::connected);
    }
}

// Sums the engine's report over all streams, then adds counters read from pipeline elements,
// senders and tracks. On a closed connection the error reaches the caller when it awaits the task.
QCoro::Task<RtcStats> PeerConnection::getStats()
{
    if (m_closed) {
        throw RtcError(QStringLiteral("the peer connection is closed"));
    }
    GstPromise *rawPromise = nullptr;
    auto op = startPromise(rawPromise);
    const PromisePtr promise(rawPromise);
    g_signal_emit_by_name(m_webrtcbin.get(), "get-stats", nullptr, promise.get());
    const auto reply = co_await awaitPromise(op);
    RtcStats stats;
    gst_structure_foreach(
        reply.get(),
        [](GQuark, const GValue *value, gpointer data) -> gboolean {
            auto &stats = *static_cast<RtcStats *>(data);
            if (!GST_VALUE_HOLDS_STRUCTURE(value)) {
                // Returning TRUE moves on to the next field; FALSE would end the walk and lose the
                // remaining entries.
                return TRUE;
            }
            const GstStructure *entry = gst_value_get_structure(value);
            GstWebRTCStatsType type{};
            if (!gst_structure_get_enum(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, reinterpret_cast<gint *>(&type))) {
                return TRUE;
            }
            switch (type) {
            case GST_WEBRTC_STATS_OUTBOUND_RTP:
                stats.bytesSent += countOf(entry, "bytes-sent");
                stats.packetsSent += countOf(entry, "packets-sent");
                stats.nacksReceived += countOf(entry, "nack-count");
                // Both kinds of request count here, but only the first counts as picture loss: 3
                // PLI and 1 FIR add 4 to this total and 3 to the next.
                stats.keyFrameRequestsReceived += countOf(entry, "pli-count") + countOf(entry, "fir-count");
                stats.pictureLossRequestsReceived += countOf(entry, "pli-count");
                break;
            case GST_WEBRTC_STATS_INBOUND_RTP:
                stats.bytesReceived += countOf(entry, "bytes-received");
                stats.packetsReceived += countOf(entry, "packets-received");
                stats.packetsRepaired += countOf(entry, "packets-repaired");
                stats.nacksSent += countOf(entry, "nack-count");
                stats.keyFrameRequestsSent += countOf(entry, "pli-count") + countOf(entry, "fir-count");
                break;
            case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
                stats.packetsLost += countOf(entry, "packets-lost");
                if (const auto rtt = numberOf(entry, "round-trip-time"); rtt && *rtt >= 0) {
                    // Round trip and fraction lost are assigned, not summed, so with several
                    // streams the last entry visited that has a usable value stands. A negative
                    // round trip is ignored.
                    stats.roundTripTimeSeconds = std::min(*rtt, 3600.0);
                }
                if (const auto lost = numberOf(entry, "fraction-lost")) {
                    stats.fractionLost = std::clamp(*lost, 0.0, 1.0);
                }
                break;
            default:
                break;
            }
            return TRUE;
        },
        &stats);
    if (m_webrtcbin) {
        // The engine's own report finds a jitter buffer only for SSRCs the description named.
        stats.packetsRepaired = 0;
        for (const auto &buffer : elementsMadeBy(m_webrtcbin.get(), "rtpjitterbuffer")) {
            GstStructure *raw = nullptr;
            g_object_get(buffer.get(), "stats", &raw, nullptr);
            if (raw != nullptr) {
                stats.packetsRepaired += countOf(raw, "rtx-success-count");
                gst_structure_free(raw);
            }
        }
        for (const auto &resender : elementsMadeBy(m_webrtcbin.get(), "rtprtxsend")) {
            guint sent = 0;
            g_object_get(resender.get(), "num-rtx-packets", &sent, nullptr);
            stats.retransmissionsSent += sent;
        }
    }
    for (const auto &sender : std::as_const(m_senders)) {
        if (sender) {
            stats.framesEncoded += sender->framesEncoded();
        }
    }
    for (const auto &track : std::as_const(m_tracks)) {
        if (track) {
            stats.framesDecoded += track->framesDecoded();
        }
    }
    co_return stats;
}

void PeerConnection::handleTransportFeedback(const RateController::TransportFeedback &feedback)
{
    for (const auto &sender : std::as_const(m_senders)) {
        if (sender) {
            sender->onTransportFeedback(feedback);
        }
    }
}

// Starts at most one statistics request at a time; calls made while it is pending are dropped, not
// queued.
void PeerConnection::adaptSenders()
{
    if (m_adapting || m_closed || m_senders.isEmpty()) {
        return;
    }
    m_adapting = true;
    // The object and its token are parameters because a coroutine keeps copies of those in its
    // frame, whereas captures would vanish with the temporary lambda at the first suspension.
    spawn([](PeerConnection *self, Liveness::Token alive) -> QCoro::Task<> {
        RtcStats stats;
        try {
            stats = co_await self->getStats();
        } catch (const RtcError &) {
            // The wait may have ended because the owner closed or went away, so the token is
            // tested before self is touched. While alive, the flag must be cleared or the senders
            // would never adapt again.
            if (alive) {
                self->m_adapting = false;
            }
            co_return;
        }
        if (!alive) {
            co_return;
        }
        self->m_adapting = false;
        for (const auto &sender : std::as_const(self->m_senders)) {
            if (sender) {
                sender->adaptToStats(stats);
            }
        }
    }(this, m_liveness.token()));
}

} // namespace lumo::rtc
