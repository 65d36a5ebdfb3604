#include "remote/session/rtc/peer_connection.h"

#include "core/async.h"
#include "platform/system/heap_arenas.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QPointer>
#include <QUrl>

#include <nice/agent.h>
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

constexpr int kReceiveBufferBytes = 4 * 1024 * 1024; // a 1080p keyframe arrives as one burst
constexpr qsizetype kMaxSdpBytes = 1024 * 1024;
constexpr qsizetype kMaxCandidateBytes = 4096;
// Each remote video section gets its own decoding branch (with threads): a peer may not ask for many.
constexpr guint kMaxMediaSections = 32;
constexpr int kJitterBufferMs = 100;
constexpr gdouble kRtcpBitsPerSecond = 32000.0;
constexpr std::chrono::milliseconds kCloseNotifyGrace{100};
constexpr std::chrono::milliseconds kConnectLimit{20000};
// Longest wait for a TURN server to confirm that our allocations are gone before the pipeline stops.
constexpr std::chrono::milliseconds kRelayStopLimit{1500};
// The ICE agent retransmits unanswered deletions for about this long.
constexpr std::chrono::milliseconds kRelayGiveUpLimit{30000};
constexpr std::chrono::milliseconds kRelayPollInterval{20};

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

// The a=mid of each m-line, in order ("" when an m-line has none).
QStringList midsOf(const QString &sdp)
{
    QStringList mids;
    const auto lines = QStringView(sdp).split(u'\n');
    for (auto line : lines) {
        line = line.trimmed();
        if (line.startsWith(u"m=")) {
            mids.append(QString());
        } else if (line.startsWith(u"a=mid:") && !mids.isEmpty()) {
            mids.last() = line.mid(6).toString();
        }
    }
    return mids;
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

// webrtcbin 1.22 names a sent track's stream only in "a=ssrc:<n> msid:<stream> <track>"; peers that
// follow the msid RFC (8830) read the media-level "a=msid:<stream> <track>", so it is added beside it.
void addMediaMsid(GstSDPMessage *message)
{
    for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
        auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(message, i));
        if (gst_sdp_media_get_attribute_val(media, "msid") != nullptr) {
            continue;
        }
        for (guint j = 0; j < gst_sdp_media_attributes_len(media); ++j) {
            const GstSDPAttribute *attribute = gst_sdp_media_get_attribute(media, j);
            if (g_strcmp0(attribute->key, "ssrc") != 0 || attribute->value == nullptr) {
                continue;
            }
            const QByteArray value(attribute->value);
            const qsizetype at = value.indexOf(" msid:");
            if (at < 0) {
                continue;
            }
            const QByteArray msid = value.mid(at + 6).trimmed();
            if (!msid.isEmpty()) {
                gst_sdp_media_add_attribute(media, "msid", msid.constData());
            }
            break;
        }
    }
}

// A peer's DTLS certificate fingerprint as its description states it (RFC 8122).
struct DtlsFingerprint {
    GChecksumType type = G_CHECKSUM_SHA256;
    QByteArray digest; // raw bytes
};

std::optional<DtlsFingerprint> parseFingerprint(const char *value)
{
    const QByteArray text = QByteArray(value ? value : "").trimmed();
    const qsizetype space = text.indexOf(' ');
    if (space <= 0) {
        return std::nullopt;
    }
    const QByteArray hash = text.left(space).toLower();
    static const std::array<std::pair<const char *, GChecksumType>, 4> kHashes = {{{"sha-1", G_CHECKSUM_SHA1},
                                                                                   {"sha-256", G_CHECKSUM_SHA256},
                                                                                   {"sha-384", G_CHECKSUM_SHA384},
                                                                                   {"sha-512", G_CHECKSUM_SHA512}}};
    const auto known =
        std::find_if(kHashes.begin(), kHashes.end(), [&hash](const auto &entry) { return hash == entry.first; });
    if (known == kHashes.end()) {
        return std::nullopt;
    }
    DtlsFingerprint result;
    result.type = known->second;
    const QList<QByteArray> pairs = text.mid(space + 1).trimmed().split(':');
    for (const QByteArray &pair : pairs) {
        bool isHex = false;
        const uint byte = pair.toUInt(&isHex, 16);
        if (pair.size() != 2 || !isHex) {
            return std::nullopt;
        }
        result.digest.append(char(byte));
    }
    if (result.digest.size() != g_checksum_type_get_length(result.type)) {
        return std::nullopt;
    }
    return result;
}

// The fingerprint of a PEM certificate, with the hash the description named.
QByteArray certificateDigest(const QByteArray &pem, GChecksumType type)
{
    const qsizetype begin = pem.indexOf("-----BEGIN CERTIFICATE-----");
    const qsizetype end = pem.indexOf("-----END CERTIFICATE-----");
    if (begin < 0 || end <= begin) {
        return {};
    }
    const qsizetype bodyStart = begin + qsizetype(qstrlen("-----BEGIN CERTIFICATE-----"));
    const QByteArray der = QByteArray::fromBase64(pem.mid(bodyStart, end - bodyStart).simplified().replace(' ', ""));
    if (der.isEmpty()) {
        return {};
    }
    GChecksum *checksum = g_checksum_new(type);
    g_checksum_update(checksum, reinterpret_cast<const guchar *>(der.constData()), gsize(der.size()));
    QByteArray digest(g_checksum_type_get_length(type), Qt::Uninitialized);
    gsize length = gsize(digest.size());
    g_checksum_get_digest(checksum, reinterpret_cast<guint8 *>(digest.data()), &length);
    g_checksum_free(checksum);
    digest.truncate(qsizetype(length));
    return digest;
}

QStringList bundleGroupOf(const GstSDPMessage *message)
{
    for (guint i = 0; i < gst_sdp_message_attributes_len(message); ++i) {
        const GstSDPAttribute *attribute = gst_sdp_message_get_attribute(message, i);
        if (g_strcmp0(attribute->key, "group") == 0 && attribute->value != nullptr &&
            g_str_has_prefix(attribute->value, "BUNDLE")) {
            return QString::fromUtf8(attribute->value + 6).split(u' ', Qt::SkipEmptyParts);
        }
    }
    return {};
}

QString midOf(const GstSDPMedia *media)
{
    return QString::fromUtf8(gst_sdp_media_get_attribute_val(media, "mid"));
}

void setMediaAttribute(GstSDPMedia *media, const char *key, const char *value)
{
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
        if (g_strcmp0(gst_sdp_media_get_attribute(media, i)->key, key) == 0) {
            GstSDPAttribute attribute{};
            gst_sdp_attribute_set(&attribute, key, value);
            gst_sdp_media_replace_attribute(media, i, &attribute);
            return;
        }
    }
    gst_sdp_media_add_attribute(media, key, value);
}

// In a BUNDLE group only the tagged (first) m-section's transport attributes count (RFC 8843):
// the others may repeat them, differ or leave them out. webrtcbin insists that they agree, so
// they are given the tagged section's values.
void alignBundledTransport(GstSDPMessage *message)
{
    const QStringList group = bundleGroupOf(message);
    if (group.isEmpty()) {
        return;
    }
    const GstSDPMedia *tagged = nullptr;
    for (guint i = 0; i < gst_sdp_message_medias_len(message) && tagged == nullptr; ++i) {
        if (midOf(gst_sdp_message_get_media(message, i)) == group.first()) {
            tagged = gst_sdp_message_get_media(message, i);
        }
    }
    if (tagged == nullptr) {
        return;
    }
    for (const char *key : {"ice-ufrag", "ice-pwd", "fingerprint", "setup"}) {
        const char *value = gst_sdp_media_get_attribute_val(tagged, key);
        if (value == nullptr) {
            continue;
        }
        const QByteArray copy(value);
        for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
            auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(message, i));
            if (media != tagged && group.contains(midOf(media))) {
                setMediaAttribute(media, key, copy.constData());
            }
        }
    }
}

// What webrtcbin 1.22 does not check in a remote description (for an answer: before it leaves
// have-local-offer). Empty when the description is usable; `fingerprint` receives the peer's
// certificate fingerprint.
QString remoteDescriptionProblem(const GstSDPMessage *message, bool isAnswer,
                                 std::optional<DtlsFingerprint> &fingerprint)
{
    const QString what = isAnswer ? QStringLiteral("answer") : QStringLiteral("offer");
    const QStringList group = bundleGroupOf(message);
    const char *sessionFingerprint = gst_sdp_message_get_attribute_val(message, "fingerprint");
    for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
        const GstSDPMedia *media = gst_sdp_message_get_media(message, i);
        const QString mid = midOf(media);
        const bool bundled = group.contains(mid);
        // A port of 0 rejects the section, unless it only rides on the bundle's tagged section.
        if (gst_sdp_media_get_port(media) == 0 && (!bundled || mid == group.first())) {
            if (isAnswer) {
                return QStringLiteral("the answer rejects media section %1").arg(i);
            }
            continue; // an offered section that is switched off
        }
        if (isAnswer && g_strcmp0(gst_sdp_media_get_media(media), "application") == 0) {
            if (const char *port = gst_sdp_media_get_attribute_val(media, "sctp-port")) {
                bool isNumber = false;
                const int value = QByteArray(port).trimmed().toInt(&isNumber);
                if (!isNumber || value < 1 || value > 65535) {
                    return QStringLiteral("the answer's media section %1 has an invalid sctp-port").arg(i);
                }
            }
        }
        const char *value = gst_sdp_media_get_attribute_val(media, "fingerprint");
        const auto parsed = parseFingerprint(value ? value : sessionFingerprint);
        if (!parsed) {
            return QStringLiteral("the %1's media section %2 has no valid DTLS fingerprint").arg(what).arg(i);
        }
        if (!fingerprint) {
            fingerprint = parsed;
        } else if (fingerprint->type != parsed->type || fingerprint->digest != parsed->digest) {
            if (!bundled) {
                return QStringLiteral("the %1's DTLS fingerprints disagree").arg(what);
            }
        }
    }
    return {};
}

std::optional<double> numberOf(const GstStructure *structure, const char *field)
{
    const GValue *value = gst_structure_get_value(structure, field);
    if (!value) {
        return std::nullopt;
    }
    GValue asDouble = G_VALUE_INIT;
    g_value_init(&asDouble, G_TYPE_DOUBLE);
    std::optional<double> result;
    if (g_value_type_transformable(G_VALUE_TYPE(value), G_TYPE_DOUBLE) && g_value_transform(value, &asDouble)) {
        const double number = g_value_get_double(&asDouble);
        if (std::isfinite(number)) {
            result = number;
        }
    }
    g_value_unset(&asDouble);
    return result;
}

qint64 countOf(const GstStructure *structure, const char *field)
{
    return clampToRange(numberOf(structure, field).value_or(0), 0, std::numeric_limits<qint64>::max() / 4, 0);
}

// Every element below `bin` (at any depth) that `factoryName` made.
std::vector<GstPtr<GstElement>> elementsMadeBy(GstElement *bin, const char *factoryName)
{
    std::vector<GstPtr<GstElement>> found;
    GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *factory = gst_element_get_factory(element);
        if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0) {
            found.push_back(refObject(element));
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return found;
}

bool isMadeBy(GstElement *element, const char *factoryName)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    return factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0;
}

void applyReportInterval(GstElement *session, quint64 intervalNs)
{
    if (intervalNs > 0 && g_object_class_find_property(G_OBJECT_GET_CLASS(session), "rtcp-min-interval")) {
        g_object_set(session, "rtcp-min-interval", guint64(intervalNs), nullptr);
    }
}

// webrtcbin 1.22 leaves the offer's header extensions out of its answer, so the transport-wide
// sequence numbers the host sends would go unreported: the answer accepts that one extension, which
// the engine's RTP session answers with feedback.
void acceptTransportCc(GstSDPMessage *answer, const GstSDPMessage *offer)
{
    constexpr QLatin1String kUri("http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01");
    const guint count = std::min(gst_sdp_message_medias_len(answer), gst_sdp_message_medias_len(offer));
    for (guint i = 0; i < count; ++i) {
        auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(answer, i));
        const GstSDPMedia *offered = gst_sdp_message_get_media(offer, i);
        if (g_strcmp0(gst_sdp_media_get_media(media), "video") != 0 || gst_sdp_media_get_port(media) == 0 ||
            gst_sdp_media_get_attribute_val(media, "extmap") != nullptr) {
            continue;
        }
        for (guint j = 0; j < gst_sdp_media_attributes_len(offered); ++j) {
            const GstSDPAttribute *attribute = gst_sdp_media_get_attribute(offered, j);
            if (g_strcmp0(attribute->key, "extmap") != 0 || attribute->value == nullptr) {
                continue;
            }
            // "<id>[/<direction>] <uri> [<attributes>]"
            const QList<QByteArray> parts = QByteArray(attribute->value).simplified().split(' ');
            if (parts.size() >= 2 && QLatin1String(parts[1]) == kUri) {
                bool isNumber = false;
                const int id = parts[0].split('/').first().toInt(&isNumber);
                if (isNumber && id >= 1 && id <= 14) {
                    gst_sdp_media_add_attribute(media, "extmap", qPrintable(QStringLiteral("%1 %2").arg(id).arg(kUri)));
                }
                break;
            }
        }
    }
}

// The sender's RTP session sums each transport-wide feedback over its last ~300 ms of sending. Its
// average delay change per packet, times the window's packets (taken as ~1,200 bytes each), is how
// much the one-way delay grew over the window.
std::optional<RateController::TransportFeedback> transportFeedbackFrom(const GstStructure *stats)
{
    constexpr double kWindowSeconds = 0.3;
    constexpr double kPacketBits = 1200 * 8;
    guint sent = 0;
    guint received = 0;
    gdouble lossPct = 0;
    gint64 delayChangeNs = 0;
    if (stats == nullptr || !gst_structure_get_uint(stats, "bitrate-sent", &sent) ||
        !gst_structure_get_uint(stats, "bitrate-recv", &received) ||
        !gst_structure_get_double(stats, "packet-loss-pct", &lossPct) || sent == 0) {
        return std::nullopt;
    }
    double growthMs = 0;
    if (gst_structure_get_int64(stats, "avg-delta-of-delta", &delayChangeNs) && delayChangeNs != GST_CLOCK_STIME_NONE) {
        const double packets = std::max(1.0, double(sent) * kWindowSeconds / kPacketBits);
        growthMs = std::clamp(double(delayChangeNs) / 1e6, -1000.0, 1000.0) * packets;
    }
    return RateController::TransportFeedback{RateController::Clock::now(), double(sent), double(received),
                                             std::clamp(lossPct / 100.0, 0.0, 1.0), growthMs};
}

// A relay allocation outlives the ICE agent unless the agent deletes it (a refresh with lifetime 0).
// It does so on its own thread and reports the end on a context of ours, polled from a timer here,
// and once more at the application's end, when nothing else would poll it. The pipeline stays up
// until the TURN servers have answered or kRelayStopLimit has passed; the agent (and so its thread
// and sockets) until it reports the end, at most kRelayGiveUpLimit: dropped earlier, it would wait
// forever for a thread that no longer runs.
class RelayReleases final {
public:
    static void start(NiceAgent *agent, GstPtr<GstObject> ice, std::shared_ptr<GstElement> pipeline)
    {
        auto release = std::make_unique<Release>();
        release->ice = std::move(ice);
        release->pipeline = std::move(pipeline);
        const auto now = std::chrono::steady_clock::now();
        release->stopBy = now + kRelayStopLimit;
        release->giveUpBy = now + kRelayGiveUpLimit;
        g_main_context_push_thread_default(release->context);
        nice_agent_close_async(
            agent, +[](GObject *, GAsyncResult *, gpointer done) { *static_cast<bool *>(done) = true; },
            &release->done);
        g_main_context_pop_thread_default(release->context);
        if (QCoreApplication::instance() == nullptr) {
            finish(*release);
            return;
        }
        static const bool atExit = [] {
            qAddPostRoutine(&RelayReleases::finishAll);
            return true;
        }();
        Q_UNUSED(atExit);
        pending().push_back(std::move(release));
        if (!timer()) {
            timer() = new QTimer(QCoreApplication::instance());
            timer()->setInterval(kRelayPollInterval);
            QObject::connect(timer(), &QTimer::timeout, timer(), &RelayReleases::poll);
        }
        timer()->start();
    }

private:
    struct Release {
        Release() : context(g_main_context_new()) { }
        ~Release() { g_main_context_unref(context); }
        Release(const Release &) = delete;
        Release &operator=(const Release &) = delete;

        GMainContext *context;
        bool done = false;
        GstPtr<GstObject> ice;
        std::shared_ptr<GstElement> pipeline;
        std::chrono::steady_clock::time_point stopBy;
        std::chrono::steady_clock::time_point giveUpBy;
    };

    static std::vector<std::unique_ptr<Release>> &pending()
    {
        static std::vector<std::unique_ptr<Release>> releases;
        return releases;
    }

    static QPointer<QTimer> &timer()
    {
        static QPointer<QTimer> poller;
        return poller;
    }

    // True once the release is over (answered, or given up on).
    static bool check(Release &release)
    {
        while (!release.done && g_main_context_iteration(release.context, FALSE)) {
        }
        const auto now = std::chrono::steady_clock::now();
        if (release.done || now >= release.stopBy) {
            release.pipeline.reset();
        }
        return release.done || now >= release.giveUpBy;
    }

    static void poll()
    {
        auto &releases = pending();
        std::erase_if(releases, [](const std::unique_ptr<Release> &release) { return check(*release); });
        if (releases.empty() && timer()) {
            timer()->stop();
        }
    }

    // Waits for the answers, up to the pipeline's limit: the process ends right after.
    static void finish(Release &release)
    {
        while (!release.done && std::chrono::steady_clock::now() < release.stopBy) {
            if (!g_main_context_iteration(release.context, FALSE)) {
                g_usleep(2000);
            }
        }
        check(release);
    }

    static void finishAll()
    {
        for (const auto &release : std::exchange(pending(), {})) {
            finish(*release);
        }
    }
};

void releaseRelays(GstElement *webrtcbin, std::shared_ptr<GstElement> pipeline)
{
    GstObject *ice = nullptr;
    g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
    GstPtr<GstObject> iceOwned(ice);
    if (!ice || !g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        return;
    }
    NiceAgent *agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (!agent) {
        return;
    }
    RelayReleases::start(agent, std::move(iceOwned), std::move(pipeline));
    g_object_unref(agent);
}

void setReceiveBuffer(GObject *owner, bool &done)
{
    // receiver/sctp transport → DTLS transport → ICE transport
    GObject *dtls = nullptr;
    g_object_get(owner, "transport", &dtls, nullptr);
    const GObjectPtr<GObject> dtlsOwned(dtls);
    if (!dtls) {
        return;
    }
    GObject *ice = nullptr;
    g_object_get(dtls, "transport", &ice, nullptr);
    const GObjectPtr<GObject> iceOwned(ice);
    if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "receive-buffer-size")) {
        g_object_set(ice, "receive-buffer-size", kReceiveBufferBytes, nullptr);
        done = true;
    }
}

} // namespace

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

std::shared_ptr<PendingOp<PeerConnection::SharedStructure>> PeerConnection::startPromise(GstPromise *&promise)
{
    auto op = PendingOp<SharedStructure>::create();
    m_pendingOps.push_back(op);
    std::erase_if(m_pendingOps, [](const auto &weak) { return weak.expired(); });
    struct Context {
        PosterRef poster;
        std::shared_ptr<PendingOp<SharedStructure>> op;
    };
    promise = gst_promise_new_with_change_func(
        [](GstPromise *changed, gpointer data) {
            // webrtcbin's thread: copy the reply and hand it over.
            auto *context = static_cast<Context *>(data);
            if (gst_promise_wait(changed) == GST_PROMISE_RESULT_REPLIED) {
                // Only a replied promise has a reply to ask for (else GStreamer logs a critical).
                const GstStructure *reply = gst_promise_get_reply(changed);
                SharedStructure copy(reply ? gst_structure_copy(reply) : gst_structure_new_empty("reply"),
                                     [](GstStructure *s) { gst_structure_free(s); });
                context->poster->post([op = context->op, copy] { op->complete(copy); });
            } else {
                context->poster->post([op = context->op] { op->fail(QStringLiteral("the engine gave no answer")); });
            }
        },
        new Context{m_poster, op}, [](gpointer data) { delete static_cast<Context *>(data); });
    return op;
}

QCoro::Task<PeerConnection::SharedStructure>
PeerConnection::awaitPromise(std::shared_ptr<PendingOp<SharedStructure>> op)
{
    QPointer<PeerConnection> self(this);
    SharedStructure reply = co_await *op;
    if (!self || m_closed) {
        throw RtcError(QStringLiteral("the peer connection was closed"));
    }
    if (gst_structure_has_field(reply.get(), "error")) {
        GError *rawError = nullptr;
        gst_structure_get(reply.get(), "error", G_TYPE_ERROR, &rawError, nullptr);
        const GErrorPtr error(rawError);
        throw RtcError(m_shared->scrub(error ? QString::fromUtf8(error->message) : QStringLiteral("engine error")));
    }
    co_return reply;
}

QCoro::Task<SessionDescription> PeerConnection::createOffer()
{
    return createDescription(true);
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer()
{
    return createDescription(false);
}

QCoro::Task<SessionDescription> PeerConnection::createDescription(bool offer)
{
    if (m_closed) {
        throw RtcError(QStringLiteral("the peer connection is closed"));
    }
    ensurePlaying();
    GstPromise *rawPromise = nullptr;
    auto op = startPromise(rawPromise);
    const PromisePtr promise(rawPromise);
    g_signal_emit_by_name(m_webrtcbin.get(), offer ? "create-offer" : "create-answer", nullptr, promise.get());
    const auto reply = co_await awaitPromise(op);
    GstWebRTCSessionDescription *description = nullptr;
    gst_structure_get(reply.get(), offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                      nullptr);
    if (!description) {
        throw RtcError(offer ? QStringLiteral("no offer was created") : QStringLiteral("no answer was created"));
    }
    addMediaMsid(description->sdp);
    if (!offer) {
        GstWebRTCSessionDescription *remote = nullptr;
        g_object_get(m_webrtcbin.get(), "remote-description", &remote, nullptr);
        if (remote) {
            acceptTransportCc(description->sdp, remote->sdp);
            gst_webrtc_session_description_free(remote);
        }
    }
    const GCharPtr text(gst_sdp_message_as_text(description->sdp));
    gst_webrtc_session_description_free(description);
    co_return SessionDescription{offer ? QStringLiteral("offer") : QStringLiteral("answer"),
                                 QString::fromUtf8(text.get())};
}

QCoro::Task<> PeerConnection::setLocalDescription(SessionDescription description)
{
    return applyDescription(std::move(description), true);
}

QCoro::Task<> PeerConnection::setRemoteDescription(SessionDescription description)
{
    return applyDescription(std::move(description), false);
}

QCoro::Task<> PeerConnection::applyDescription(SessionDescription description, bool local)
{
    if (m_closed) {
        throw RtcError(QStringLiteral("the peer connection is closed"));
    }
    GstWebRTCSDPType type = GST_WEBRTC_SDP_TYPE_OFFER;
    if (description.type == u"offer") {
        type = GST_WEBRTC_SDP_TYPE_OFFER;
    } else if (description.type == u"answer") {
        type = GST_WEBRTC_SDP_TYPE_ANSWER;
    } else if (description.type == u"pranswer") {
        type = GST_WEBRTC_SDP_TYPE_PRANSWER;
    } else {
        throw RtcError(QStringLiteral("unknown session description type \"%1\"").arg(description.type.left(32)));
    }
    const QByteArray sdp = description.sdp.toUtf8();
    if (sdp.isEmpty() || sdp.size() > kMaxSdpBytes) {
        throw RtcError(QStringLiteral("the session description is empty or too large"));
    }
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new_from_text(sdp.constData(), &message);
    if (!message || gst_sdp_message_medias_len(message) == 0) {
        if (message) {
            gst_sdp_message_free(message);
        }
        throw RtcError(QStringLiteral("the session description could not be read"));
    }
    if (gst_sdp_message_medias_len(message) > kMaxMediaSections) {
        gst_sdp_message_free(message);
        throw RtcError(QStringLiteral("the session description has too many media sections"));
    }
    std::optional<DtlsFingerprint> fingerprint;
    if (!local) {
        alignBundledTransport(message);
        // Refused here, before webrtcbin leaves have-local-offer for an answer it can't use.
        {
            const QString problem = remoteDescriptionProblem(message, type != GST_WEBRTC_SDP_TYPE_OFFER, fingerprint);
            if (!problem.isEmpty()) {
                gst_sdp_message_free(message);
                throw RtcError(problem);
            }
        }
    }
    ensurePlaying();
    GstWebRTCSessionDescription *gstDescription = gst_webrtc_session_description_new(type, message);
    GstPromise *rawPromise = nullptr;
    auto op = startPromise(rawPromise);
    const PromisePtr promise(rawPromise);
    g_signal_emit_by_name(m_webrtcbin.get(), local ? "set-local-description" : "set-remote-description", gstDescription,
                          promise.get());
    gst_webrtc_session_description_free(gstDescription);
    QPointer<PeerConnection> self(this);
    std::exception_ptr refused;
    try {
        co_await awaitPromise(op);
    } catch (const RtcError &) {
        refused = std::current_exception();
    }
    if (refused) {
        if (self && !m_closed && !local && type != GST_WEBRTC_SDP_TYPE_OFFER && !m_localOffer.isEmpty()) {
            // webrtcbin 1.22 enters "stable" before it finds some faults of an answer, and would
            // refuse every answer after: offering the same description again restores
            // have-local-offer, so the next valid answer is accepted.
            co_await restoreLocalOffer();
        }
        std::rethrow_exception(refused);
    }
    if (!self || m_closed) {
        throw RtcError(QStringLiteral("the peer connection was closed"));
    }
    if (local) {
        m_localMids = midsOf(description.sdp);
        m_localOffer = type == GST_WEBRTC_SDP_TYPE_OFFER ? description.sdp : QString();
    } else {
        m_remoteMids = midsOf(description.sdp);
        if (type != GST_WEBRTC_SDP_TYPE_OFFER) {
            m_localOffer.clear();
        }
        m_remoteFingerprint = fingerprint ? std::make_shared<Fingerprint>(Fingerprint{*fingerprint}) : nullptr;
        watchDtlsTransports();
    }
    if (!m_localMids.isEmpty() && !m_remoteMids.isEmpty() && !m_everConnected && !m_connectTimer.isActive()) {
        m_connectTimer.start();
    }
}

QCoro::Task<> PeerConnection::restoreLocalOffer()
{
    GstWebRTCSignalingState state = GST_WEBRTC_SIGNALING_STATE_STABLE;
    g_object_get(m_webrtcbin.get(), "signaling-state", &state, nullptr);
    if (state != GST_WEBRTC_SIGNALING_STATE_STABLE) {
        co_return;
    }
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new_from_text(m_localOffer.toUtf8().constData(), &message);
    if (!message) {
        co_return;
    }
    GstWebRTCSessionDescription *offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
    GstPromise *rawPromise = nullptr;
    auto op = startPromise(rawPromise);
    const PromisePtr promise(rawPromise);
    g_signal_emit_by_name(m_webrtcbin.get(), "set-local-description", offer, promise.get());
    gst_webrtc_session_description_free(offer);
    try {
        co_await awaitPromise(op);
    } catch (const RtcError &error) {
        qCWarning(lcRtc).noquote() << "[PeerConnection] the local offer could not be restored:" << error.what();
    }
}

QCoro::Task<> PeerConnection::addIceCandidate(IceCandidateInit candidate)
{
    if (m_closed) {
        throw RtcError(QStringLiteral("the peer connection is closed"));
    }
    QString text = candidate.candidate.trimmed();
    if (text.isEmpty()) {
        co_return; // end of candidates
    }
    if (text.size() > kMaxCandidateBytes) {
        throw RtcError(QStringLiteral("the ICE candidate is too long"));
    }
    if (m_remoteMids.isEmpty()) {
        throw RtcError(QStringLiteral("an ICE candidate came before the remote description"));
    }
    int index = -1;
    if (candidate.sdpMLineIndex && *candidate.sdpMLineIndex >= 0 && *candidate.sdpMLineIndex < m_remoteMids.size()) {
        index = *candidate.sdpMLineIndex;
    } else if (candidate.sdpMid) {
        index = static_cast<int>(m_remoteMids.indexOf(*candidate.sdpMid));
    }
    if (index < 0) {
        throw RtcError(QStringLiteral("the ICE candidate names no m-line of the remote description"));
    }
    if (text.startsWith(u"a=")) {
        text = text.mid(2);
    }
    g_signal_emit_by_name(m_webrtcbin.get(), "add-ice-candidate", guint(index), text.toUtf8().constData());
    co_return;
}

void PeerConnection::handleLocalCandidate(int mlineIndex, const QString &candidate)
{
    if (m_closed) {
        return;
    }
    if (!m_buffersEnlarged) {
        enlargeReceiveBuffers();
    }
    IceCandidateInit init;
    init.candidate = candidate;
    init.sdpMLineIndex = mlineIndex;
    if (mlineIndex < m_localMids.size() && !m_localMids.at(mlineIndex).isEmpty()) {
        init.sdpMid = m_localMids.at(mlineIndex);
    }
    Q_EMIT localIceCandidate(init);
}

void PeerConnection::enlargeReceiveBuffers()
{
    bool done = false;
    GArray *transceivers = nullptr;
    g_signal_emit_by_name(m_webrtcbin.get(), "get-transceivers", &transceivers);
    if (transceivers) {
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
    m_buffersEnlarged = done;
}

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
    if (!m_buffersEnlarged && !m_closed) {
        enlargeReceiveBuffers();
    }
    if (state == IceConnectionState::connected || state == IceConnectionState::completed) {
        requestKeyFrames();
    }
    Q_EMIT iceConnectionStateChanged(state);
}

std::vector<GObjectPtr<GObject>> PeerConnection::dtlsTransports() const
{
    std::vector<GObjectPtr<GObject>> transports;
    const auto keep = [&transports](GObject *dtls) {
        if (dtls == nullptr) {
            return;
        }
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
        if (state == GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED &&
            certificateDigest(QByteArray(pem ? pem : ""), m_remoteFingerprint->type) != m_remoteFingerprint->digest) {
            return false;
        }
    }
    return true;
}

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
                shared.poster->post([self = shared.self] { self->checkRemoteCertificate(); });
            },
            m_shared);
        m_dtlsWatches.emplace_back(std::move(transport), id);
    }
    checkRemoteCertificate();
}

void PeerConnection::checkRemoteCertificate()
{
    if (!m_closed && !remoteCertificateMatches()) {
        // webrtcbin 1.22 takes any certificate; a peer in the middle must not get the session.
        failConnection(QStringLiteral("the peer's DTLS certificate does not match its description"));
    }
}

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
    m_closed = true;
    shutdownPipeline(Shutdown::immediate);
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

void PeerConnection::adaptSenders()
{
    if (m_adapting || m_closed || m_senders.isEmpty()) {
        return;
    }
    m_adapting = true;
    spawn([](QPointer<PeerConnection> self) -> QCoro::Task<> {
        RtcStats stats;
        try {
            stats = co_await self->getStats();
        } catch (const RtcError &) {
            if (self) {
                self->m_adapting = false;
            }
            co_return;
        }
        if (!self) {
            co_return;
        }
        self->m_adapting = false;
        for (const auto &sender : std::as_const(self->m_senders)) {
            if (sender) {
                sender->adaptToStats(stats);
            }
        }
    }(QPointer<PeerConnection>(this)));
}

} // namespace lumo::rtc
