#include "remote/session/rtc/peer_connection_parts.h"

#include "remote/session/rtc/engine_stats.h"
#include "remote/session/rtc/relay_release.h"

#include "core/async.h"
#include "platform/system/heap_arenas.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QPointer>
#include <QUrl>

#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

namespace lumo::rtc {

namespace {

constexpr int kJitterBufferMs = 100;
constexpr gdouble kRtcpBitsPerSecond = 32000.0;
constexpr std::chrono::milliseconds kCloseNotifyGrace{100};
constexpr std::chrono::milliseconds kConnectLimit{20000};

bool hasNonLoopbackInterface()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const auto &interface : interfaces) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty()) {
            return true;
        }
    }
    return false;
}

IceConnectionState iceStateFromGst(GstWebRTCICEConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
        return IceConnectionState::checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
        return IceConnectionState::connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
        return IceConnectionState::completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
        return IceConnectionState::failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
        return IceConnectionState::disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
        return IceConnectionState::closed;
    default:
        return IceConnectionState::newState;
    }
}

PeerConnectionState connectionStateFromGst(GstWebRTCPeerConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        return PeerConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        return PeerConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        return PeerConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        return PeerConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        return PeerConnectionState::closed;
    default:
        return PeerConnectionState::newState;
    }
}

// Elements that webrtcbin made for itself (transport, DTLS, SCTP), as opposed to ours in the pipeline.
bool isInsideWebrtcbin(GstObject *source)
{
    for (GstObject *object = source; object != nullptr; object = GST_OBJECT_PARENT(object)) {
        const GstElementFactory *factory =
            GST_IS_ELEMENT(object) ? gst_element_get_factory(GST_ELEMENT(object)) : nullptr;
        if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "webrtcbin") == 0) {
            return object != source;
        }
    }
    return false;
}

void applyReportInterval(GstElement *session, quint64 intervalNs)
{
    if (intervalNs > 0 && g_object_class_find_property(G_OBJECT_GET_CLASS(session), "rtcp-min-interval")) {
        g_object_set(session, "rtcp-min-interval", guint64(intervalNs), nullptr);
    }
}

} // namespace

PeerConnection::PeerConnection(const RtcConfiguration &configuration, QObject *parent) : QObject(parent)
{
    ensureGstInitialised();
    m_poster = std::make_shared<GuiPoster>(this);
    m_shared = std::make_shared<Shared>();
    m_shared->poster = m_poster;
    m_shared->self = this;
    for (const auto &server : configuration.iceServers) {
        for (const auto &secret : {server.username, server.credential}) {
            if (!secret.isEmpty()) {
                m_shared->secrets << secret << QString::fromLatin1(QUrl::toPercentEncoding(secret));
            }
        }
    }

    GstElement *pipeline = gst_pipeline_new(nullptr);
    m_pipeline.reset(GST_ELEMENT(gst_object_ref_sink(pipeline)));
    m_shared->pipeline = refObject(m_pipeline.get());
    GstElement *webrtcbin = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtcbin) {
        throw RtcError(QStringLiteral("GStreamer element \"webrtcbin\" is not installed"));
    }
    m_webrtcbin.reset(GST_ELEMENT(gst_object_ref_sink(webrtcbin)));
    gst_bin_add(GST_BIN(m_pipeline.get()), m_webrtcbin.get());
    gst_util_set_object_arg(G_OBJECT(m_webrtcbin.get()), "bundle-policy", "max-bundle");
    g_object_set(m_webrtcbin.get(), "latency", guint(kJitterBufferMs), nullptr);

    const auto uris = configuration.toWebrtcbinUris();
    if (!uris.stunServer.isEmpty()) {
        g_object_set(m_webrtcbin.get(), "stun-server", uris.stunServer.toUtf8().constData(), nullptr);
    }
    m_usesRelays = !uris.turnServers.isEmpty();
    if (configuration.relayOnly) {
        gst_util_set_object_arg(G_OBJECT(m_webrtcbin.get()), "ice-transport-policy", "relay");
    }
    for (const auto &turn : uris.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(m_webrtcbin.get(), "add-turn-server", turn.toUtf8().constData(), &added);
        if (!added) {
            qCWarning(lcRtc) << "[PeerConnection] a TURN server was refused";
        }
    }
    if (!hasNonLoopbackInterface()) {
        // libnice skips loopback unless told; without another interface a same-machine session needs it.
        GstObject *ice = nullptr;
        g_object_get(m_webrtcbin.get(), "ice-agent", &ice, nullptr);
        const GstPtr<GstObject> iceOwned(ice);
        if (ice) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
            qCInfo(lcRtc) << "[PeerConnection] no network interface besides loopback: using 127.0.0.1";
        }
    }

    // Handlers run on webrtcbin's threads: copy what they need, post, return. Posted work runs on
    // the GUI thread only while this object lives (the poster's target), so it may use `self`.
    auto *bin = m_webrtcbin.get();
    m_handlerIds.push_back(connectShared(
        bin, "on-ice-candidate",
        +[](GstElement *, guint mlineIndex, gchar *candidate, gpointer data) {
            auto &shared = sharedState<Shared>(data);
            const QString text = candidate ? QString::fromUtf8(candidate) : QString();
            const int index = static_cast<int>(std::min<guint>(mlineIndex, 1024));
            shared.poster->post([self = shared.self, index, text] { self->handleLocalCandidate(index, text); });
        },
        m_shared));
    m_handlerIds.push_back(connectShared(
        bin, "notify::ice-connection-state",
        +[](GstElement *element, GParamSpec *, gpointer data) {
            auto &shared = sharedState<Shared>(data);
            GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
            g_object_get(element, "ice-connection-state", &state, nullptr);
            shared.poster->post([self = shared.self, state] { self->handleIceState(iceStateFromGst(state)); });
        },
        m_shared));
    m_handlerIds.push_back(connectShared(
        bin, "notify::connection-state",
        +[](GstElement *element, GParamSpec *, gpointer data) {
            auto &shared = sharedState<Shared>(data);
            GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
            g_object_get(element, "connection-state", &state, nullptr);
            shared.poster->post(
                [self = shared.self, state] { self->handleConnectionState(connectionStateFromGst(state)); });
        },
        m_shared));
    // Every media section, sent or received, negotiates NACK and RTX: a lost packet is asked for
    // again and resent (rtprtxsend / rtprtxreceive) instead of waiting for the next keyframe. The
    // transceivers of an offer's sections are made while the answer is built, so this is the one
    // place that sees them all.
    m_handlerIds.push_back(g_signal_connect(bin, "on-new-transceiver",
                                            G_CALLBACK(+[](GstElement *, GstWebRTCRTPTransceiver *transceiver) {
                                                g_object_set(transceiver, "do-nack", TRUE, nullptr);
                                            }),
                                            nullptr));
    m_handlerIds.push_back(connectShared(
        bin, "on-data-channel",
        +[](GstElement *, GstWebRTCDataChannel *channel, gpointer data) {
            auto &shared = sharedState<Shared>(data);
            if (!channel) {
                return;
            }
            // Watch it now so that no message is lost; the QObject is made on the GUI thread, and
            // the channel's events, posted after this, reach it in order.
            auto incoming = std::make_shared<IncomingChannel>();
            incoming->channel = refObject(channel);
            incoming->link = DataChannel::watch(channel, shared.poster, incoming->handlerIds);
            shared.poster->post([self = shared.self, incoming] { self->handleIncomingChannel(incoming); });
        },
        m_shared));
    m_handlerIds.push_back(connectShared(
        bin, "pad-added",
        +[](GstElement *, GstPad *pad, gpointer data) {
            auto &shared = sharedState<Shared>(data);
            if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
                return;
            }
            // Linked here, on the streaming thread, before data flows into an unlinked pad.
            auto branch = RemoteVideoTrack::attachToPad(shared.pipeline.get(), pad, shared.poster);
            if (!branch) {
                return;
            }
            auto shareable = std::make_shared<RemoteVideoTrack::Branch>(std::move(*branch));
            shared.poster->post([self = shared.self, shareable] { self->handleRemoteTrack(shareable); });
        },
        m_shared));

    // The transport's receive elements and the RTP sessions are made inside webrtcbin as the
    // descriptions come: each is taken in hand when it is added (on the thread that adds it).
    m_handlerIds.push_back(connectShared(
        bin, "deep-element-added",
        +[](GstBin *, GstBin *, GstElement *element, gpointer data) {
            watchEngineElement(*static_cast<std::shared_ptr<Shared> *>(data), element);
        },
        m_shared));
    for (const char *factory : {"nicesrc", "rtpsession", "rtpjitterbuffer"}) {
        for (const auto &element : elementsMadeBy(bin, factory)) {
            watchEngineElement(m_shared, element.get());
        }
    }

    GstPtr<GstBus> bus(gst_element_get_bus(m_pipeline.get()));
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus *, GstMessage *message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError *rawError = nullptr;
                gst_message_parse_error(message, &rawError, nullptr);
                const GErrorPtr error(rawError);
                auto &shared = sharedState<Shared>(data);
                const QString text =
                    shared.scrub(error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"));
                // A write that fails inside the engine's transport (DTLS, SCTP) may only mean that
                // the peer has closed its end: decided on the GUI thread, from the DTLS state.
                const bool transportWrite = error && error->domain == GST_RESOURCE_ERROR &&
                                            error->code == GST_RESOURCE_ERROR_WRITE &&
                                            isInsideWebrtcbin(GST_MESSAGE_SRC(message));
                shared.poster->post(
                    [self = shared.self, text, transportWrite] { self->handlePipelineError(text, transportWrite); });
            }
            // Nobody else reads this bus: dropping keeps its queue from growing. A handler that drops
            // owns the message; each one holds its source element, and so the whole pipeline.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        new std::shared_ptr<Shared>(m_shared),
        [](gpointer data) { delete static_cast<std::shared_ptr<Shared> *>(data); });

    if (gst_element_set_state(m_pipeline.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        shutdownPipeline(Shutdown::immediate);
        throw RtcError(QStringLiteral("the WebRTC pipeline could not be started"));
    }
    m_adaptTimer.setInterval(1000);
    connect(&m_adaptTimer, &QTimer::timeout, this, &PeerConnection::adaptSenders);
    // A path that never comes up (no candidate pair answers: an unreachable or refusing relay, a
    // blocked network) is reported failed here rather than left to checks that go on for minutes.
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kConnectLimit);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // Reported, not torn down: should a pair still answer later, the engine reports it.
        if (!m_closed && m_connectionState != PeerConnectionState::connected) {
            qCWarning(lcRtc) << "[PeerConnection] the peer could not be reached";
            handleIceState(IceConnectionState::failed);
            handleConnectionState(PeerConnectionState::failed);
        }
    });
}

void PeerConnection::setConnectLimit(std::chrono::milliseconds limit)
{
    m_connectTimer.setInterval(std::clamp<std::chrono::milliseconds>(limit, std::chrono::milliseconds(1),
                                                                     std::chrono::milliseconds(3600 * 1000)));
}

void PeerConnection::watchEngineElement(const std::shared_ptr<Shared> &shared, GstElement *element)
{
    if (isMadeBy(element, "rtpsession")) {
        applyReportInterval(element, shared->reportIntervalNs.load());
        // Feedback (NACK, PLI, transport-wide reports) may go out early only once per regular
        // report interval, which the engine derives from the stream's rate: a still screen's
        // stream gets a quarter of a second or more, longer than the jitter buffer waits for a
        // resent packet. A fixed RTCP budget (bit/s) keeps the interval near 40 ms at any rate.
        g_object_set(element, "rtcp-fraction", kRtcpBitsPerSecond, nullptr);
        // Announced on the RTCP thread for each transport-wide feedback the peer sends.
        g_signal_connect_data(
            element, "notify::twcc-stats", G_CALLBACK(+[](GstElement *session, GParamSpec *, gpointer data) {
                GstStructure *raw = nullptr;
                g_object_get(session, "twcc-stats", &raw, nullptr);
                const auto feedback = transportFeedbackFrom(raw);
                if (raw != nullptr) {
                    gst_structure_free(raw);
                }
                if (feedback) {
                    auto &state = sharedState<Shared>(data);
                    state.poster->post(
                        [self = state.self, value = *feedback] { self->handleTransportFeedback(value); });
                }
            }),
            new std::shared_ptr<Shared>(shared),
            [](gpointer data, GClosure *) { delete static_cast<std::shared_ptr<Shared> *>(data); }, GConnectFlags(0));
        // A new SSRC's packets are held until a second one in sequence arrives. Retransmissions come
        // on an SSRC of their own, one now and then: the first repair would wait for the next loss.
        // SRTP already vouches for every packet.
        g_object_set(element, "probation", 0u, nullptr);
        return;
    }
    if (isMadeBy(element, "rtpjitterbuffer")) {
        // Ask again only for a gap, not for a packet that is merely later than the frame rate
        // predicts: a screen sends frames unevenly, and such requests name packets not yet sent
        // while using up the early feedback that a real loss needs.
        g_object_set(element, "rtx-next-seqnum", FALSE, nullptr);
        return;
    }
    if (!isMadeBy(element, "nicesrc")) {
        return;
    }
    // Everything the peer sends except STUN (which the ICE agent answers itself) leaves here:
    // media, RTCP, and DTLS records with the SCTP packets of the data channels inside.
    const GstPtr<GstPad> pad(gst_element_get_static_pad(element, "src"));
    if (!pad) {
        return;
    }
    gst_pad_add_probe(
        pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
            quint64 count = 1;
            if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) != 0) {
                count = gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
            }
            sharedState<Shared>(data).packetsFromPeer.fetch_add(count, std::memory_order_relaxed);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Shared>(shared),
        [](gpointer data) { delete static_cast<std::shared_ptr<Shared> *>(data); });
}

quint64 PeerConnection::packetsFromPeer() const
{
    return m_shared->packetsFromPeer.load(std::memory_order_relaxed);
}

void PeerConnection::setReportInterval(std::chrono::milliseconds interval)
{
    const auto ns = quint64(std::clamp<qint64>(interval.count(), 0, 3600 * 1000)) * 1000 * 1000;
    m_shared->reportIntervalNs.store(ns);
    if (!m_webrtcbin) {
        return;
    }
    for (const auto &session : elementsMadeBy(m_webrtcbin.get(), "rtpsession")) {
        applyReportInterval(session.get(), ns);
    }
}

PeerConnection::~PeerConnection()
{
    shutdownPipeline(Shutdown::graceful);
    for (auto &weak : std::exchange(m_pendingOps, {})) {
        if (auto op = weak.lock()) {
            op->failLater(QStringLiteral("the peer connection was closed"));
        }
    }
}

void PeerConnection::shutdownPipeline(Shutdown how)
{
    m_adaptTimer.stop();
    m_connectTimer.stop();
    // Handlers first, so nothing new is posted; then stop the pipeline from here without holding any
    // lock a streaming thread could need (the poster's lock is only taken inside post/detach).
    for (const auto id : std::exchange(m_handlerIds, {})) {
        g_signal_handler_disconnect(m_webrtcbin.get(), id);
    }
    for (const auto &[transport, id] : std::exchange(m_dtlsWatches, {})) {
        g_signal_handler_disconnect(transport.get(), id);
    }
    // Nothing the engine reports from here on reaches this object (the end is announced by close()).
    m_poster->detach();
    if (m_pipeline && !m_pipelineStopped) {
        for (const QPointer<VideoSender> &sender : std::as_const(m_senders)) {
            if (sender) {
                sender->stopSource();
            }
        }
    }
    if (m_pipeline && !std::exchange(m_pipelineStopped, true)) {
        std::shared_ptr<GstElement> pipeline(static_cast<GstElement *>(gst_object_ref(m_pipeline.get())),
                                             [](GstElement *element) {
                                                 GstPtr<GstBus> bus(gst_element_get_bus(element));
                                                 gst_element_set_state(element, GST_STATE_NULL);
                                                 gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
                                                 gst_object_unref(element);
                                                 // The connection's frames, encoder and jitter
                                                 // buffers were freed just now: give their pages
                                                 // back rather than keep them for the next session.
                                                 platform::releaseFreeHeap();
                                             });
        if (how == Shutdown::graceful && m_playing && QCoreApplication::instance() != nullptr && sendCloseNotify()) {
            // The close_notify leaves through the DTLS encoder's own thread: stop a moment later,
            // so the peer learns of the end at once instead of by a timeout.
            QTimer::singleShot(kCloseNotifyGrace, QCoreApplication::instance(), [pipeline] {});
        }
        if (m_usesRelays && m_playing) {
            releaseRelays(m_webrtcbin.get(), pipeline);
        }
    }
    m_shared->pipeline.reset(); // breaks the pipeline → handler → shared → pipeline cycle
}

bool PeerConnection::sendCloseNotify()
{
    // Only a DTLS session that is up has anything to close (its encoder has no connection before).
    const auto transports = dtlsTransports();
    const bool connected = !transports.empty() && std::all_of(transports.begin(), transports.end(), [](const auto &t) {
        GstWebRTCDTLSTransportState state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
        g_object_get(t.get(), "state", &state, nullptr);
        return state == GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED;
    });
    if (!connected) {
        return false;
    }
    // The SCTP association is not shut down here: changing the SCTP decoder's state while packets
    // arrive races with its pad handling in GStreamer 1.22. close_notify alone tells the peer.
    bool sent = false;
    for (const auto &encoder : elementsMadeBy(m_webrtcbin.get(), "dtlsenc")) {
        GstElement *element = encoder.get();
        {
            // End of stream into a DTLS encoder sends close_notify to the peer.
            GstIterator *pads = gst_element_iterate_sink_pads(element);
            GValue pad = G_VALUE_INIT;
            while (gst_iterator_next(pads, &pad) == GST_ITERATOR_OK) {
                sent = gst_pad_send_event(GST_PAD(g_value_get_object(&pad)), gst_event_new_eos()) || sent;
                g_value_reset(&pad);
            }
            g_value_unset(&pad);
            gst_iterator_free(pads);
        }
    }
    return sent;
}

void PeerConnection::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_liveness.invalidate();
    for (const auto &channel : std::as_const(m_channels)) {
        if (channel) {
            channel->close();
        }
    }
    shutdownPipeline(Shutdown::graceful);
    for (auto &weak : std::exchange(m_pendingOps, {})) {
        if (auto op = weak.lock()) {
            op->failLater(QStringLiteral("the peer connection was closed"));
        }
    }
    qCInfo(lcRtc) << "[PeerConnection] closed";
    // The engine no longer reports anything: announce the end ourselves, once each.
    for (const auto &channel : std::as_const(m_channels)) {
        if (channel) {
            channel->handleClosed();
        }
    }
    handleIceState(IceConnectionState::closed);
    handleConnectionState(PeerConnectionState::closed);
}

QList<VideoSender *> PeerConnection::senders() const
{
    QList<VideoSender *> result;
    for (const auto &sender : m_senders) {
        if (sender) {
            result.append(sender.data());
        }
    }
    return result;
}

QList<DataChannel *> PeerConnection::dataChannels() const
{
    QList<DataChannel *> result;
    for (const auto &channel : m_channels) {
        if (channel) {
            result.append(channel.data());
        }
    }
    return result;
}

DataChannel *PeerConnection::createDataChannel(const QString &label, const DataChannelInit &init)
{
    if (m_closed) {
        throw RtcError(QStringLiteral("the peer connection is closed"));
    }
    StructurePtr options(gst_structure_new(
        "application/data-channel", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered), "protocol", G_TYPE_STRING,
        init.protocol.toUtf8().constData(), "negotiated", G_TYPE_BOOLEAN, gboolean(init.negotiated), nullptr));
    if (init.maxRetransmits) {
        gst_structure_set(options.get(), "max-retransmits", G_TYPE_INT, std::clamp(*init.maxRetransmits, 0, 65535),
                          nullptr);
    }
    if (init.id) {
        gst_structure_set(options.get(), "id", G_TYPE_INT, std::clamp(*init.id, 0, 65534), nullptr);
    }
    GstWebRTCDataChannel *raw = nullptr;
    g_signal_emit_by_name(m_webrtcbin.get(), "create-data-channel", label.toUtf8().constData(), options.get(), &raw);
    if (!raw) {
        throw RtcError(QStringLiteral("data channel \"%1\" could not be created").arg(label));
    }
    GstPtr<GstWebRTCDataChannel> channel(raw); // the signal returned a reference for us
    std::vector<gulong> handlerIds;
    auto link = DataChannel::watch(channel.get(), m_poster, handlerIds);
    auto *result = new DataChannel(std::move(channel), std::move(link), std::move(handlerIds), this);
    result->m_peerHasClosed = [this] { return peerClosedTransport(); };
    m_channels.append(result);
    qCDebug(lcRtc).noquote() << "[PeerConnection] created data channel" << label;
    return result;
}

void PeerConnection::handleIncomingChannel(const std::shared_ptr<IncomingChannel> &incoming)
{
    if (m_closed) {
        return;
    }
    auto *channel =
        new DataChannel(std::move(incoming->channel), std::move(incoming->link), std::move(incoming->handlerIds), this);
    channel->m_peerHasClosed = [this] { return peerClosedTransport(); };
    m_channels.append(channel);
    qCDebug(lcRtc).noquote() << "[PeerConnection] data channel from the peer:" << channel->label();
    Q_EMIT dataChannel(channel);
    // Handed over channels are often open already and may or may not report on-open later: look
    // once the receiver has connected; the open handling runs once either way.
    QMetaObject::invokeMethod(
        channel, [channel] { channel->syncState(); }, Qt::QueuedConnection);
}

VideoSender *PeerConnection::addVideoTrack(VideoSourceSpec source, QString streamId)
{
    if (m_closed) {
        throw RtcError(QStringLiteral("the peer connection is closed"));
    }
    auto sender = std::unique_ptr<VideoSender>(
        new VideoSender(m_pipeline.get(), m_webrtcbin.get(), std::move(source), std::move(streamId), this));
    sender->build();
    m_senders.append(sender.get());
    if (m_playing) {
        m_adaptTimer.start();
    }
    return sender.release();
}

void PeerConnection::handleRemoteTrack(std::shared_ptr<RemoteVideoTrack::Branch> branch)
{
    if (m_closed) {
        return;
    }
    auto *track = new RemoteVideoTrack(std::move(*branch), this);
    m_tracks.append(track);
    qCInfo(lcRtc).noquote() << "[PeerConnection] remote video track:" << track->codecName();
    Q_EMIT remoteVideoTrack(track);
}

void PeerConnection::ensurePlaying()
{
    if (m_playing) {
        return;
    }
    m_playing = true;
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        throw RtcError(QStringLiteral("the WebRTC pipeline could not be started"));
    }
    if (!m_senders.isEmpty()) {
        m_adaptTimer.start();
    }
}

} // namespace lumo::rtc
