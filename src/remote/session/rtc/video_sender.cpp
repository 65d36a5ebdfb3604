#include "remote/session/rtc/video_sender.h"

#include "remote/session/rtc/send_pacer.h"

#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtphdrext.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QRandomGenerator>

#include <array>
#include <chrono>
#include <cmath>

namespace lumo::rtc {

namespace {

// Well below the ceiling: a slow path would drown in a first second at 20 Mbit/s; a fast one is
// reached by the estimate's ramp.
constexpr qint64 kStartBitrate = 2'500'000;
// Low enough for a 1 Mbit/s link; below the rate the full picture needs, frames and pixels give way.
constexpr qint64 kRateFloor = 300'000;
constexpr qint64 kMinBitrate = 100'000;
constexpr qint64 kMaxBitrate = 50'000'000;
constexpr guint kConvertThreads = 4;
// The pacer sends each frame's packets at the estimate's pacing rate, in bursts of kPacingBurst
// at most, so that a frame doesn't reach a slow link's queue all at once.
constexpr std::chrono::milliseconds kPacingBurst{10};
// What waits in front of the pacer goes out within this time, faster than the pacing rate if need
// be: after a deep cut or an encoder overshoot the picture must not fall ever further behind.
constexpr std::chrono::milliseconds kLongestPacingBacklog{200};
// A few packets: a burst is what an input message may find queued before it on a slow link.
constexpr qint64 kMinPacingBurstBytes = 3 * 1200;
constexpr std::chrono::milliseconds kLongestPacingWait{200};
// The encoder's rate buffer: a frame (a keyframe too) holds at most this much of the rate, so
// bursts stay small enough for the pacer and the link.
constexpr guint kEncoderBufferMs = 150;
// Transport-wide sequence numbers, so that the viewer reports each packet's arrival.
constexpr guint kTransportCcExtensionId = 1;
constexpr const char *kTransportCcUri = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
constexpr std::chrono::milliseconds kMinKeyFrameInterval{250};

GstPtr<GstElement> makeElement(const char *factory, const char *name = nullptr)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element) {
        throw RtcError(QStringLiteral("GStreamer element \"%1\" is not installed").arg(QLatin1String(factory)));
    }
    // Keep our own reference next to the one the bin will take.
    return GstPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(element)));
}

// H.264 levels: level_idc, largest frame (macroblocks), macroblocks per second, bit rate (kbit/s).
struct H264Level {
    int idc;
    qint64 frameMbs;
    qint64 mbsPerSecond;
    qint64 kbps;
};
constexpr std::array<H264Level, 7> kH264Levels = {{{31, 3600, 108000, 14000},
                                                   {32, 5120, 216000, 20000},
                                                   {40, 8192, 245760, 20000},
                                                   {42, 8704, 522240, 50000},
                                                   {50, 22080, 589824, 135000},
                                                   {51, 36864, 983040, 240000},
                                                   {52, 36864, 2073600, 240000}}};
// A captured window may grow after the offer: the level covers at least a 1080p picture.
constexpr qint64 kMinLevelFrameMbs = (1920 / 16) * (1088 / 16);

// The lowest level that holds the picture at its frame rate and the highest bit rate we send; the
// encoder is held to it and the offer announces it.
int h264LevelFor(QSize size, int framerate)
{
    const qint64 mbs = std::max(qint64((size.width() + 15) / 16) * ((size.height() + 15) / 16), kMinLevelFrameMbs);
    for (const auto &level : kH264Levels) {
        if (level.frameMbs >= mbs && level.mbsPerSecond >= mbs * framerate && level.kbps * 1000 >= kMaxBitrate) {
            return level.idc;
        }
    }
    return kH264Levels.back().idc;
}

bool hasElement(const char *factory)
{
    GstPtr<GstElementFactory> found(gst_element_factory_find(factory));
    return found != nullptr;
}

} // namespace

VideoSender::VideoSender(GstElement *pipeline, GstElement *webrtcbin, VideoSourceSpec source, QString streamId,
                         QObject *parent)
    : QObject(parent), m_pipeline(refObject(pipeline)), m_webrtcbin(refObject(webrtcbin)), m_spec(std::move(source)),
      m_streamId(std::move(streamId))
{
    m_spec.size = QSize(std::clamp(m_spec.size.width(), 2, 16384), std::clamp(m_spec.size.height(), 2, 16384));
    m_spec.framerate = std::clamp(m_spec.framerate, 1, 240);
    m_outputSize = scaledEvenSize(m_spec.size, 1.0);
    m_outputFramerate = m_spec.framerate;
    m_currentBitrate = kStartBitrate;
    m_degradation.framerate = m_outputFramerate;
    m_codec = m_spec.codec;
    if (m_codec == VideoCodec::automatic) {
        m_codec = hasElement("x264enc") ? VideoCodec::h264 : VideoCodec::vp8;
    }
}

VideoSender::~VideoSender() = default;

void VideoSender::stopSource()
{
    if (!m_source) {
        return;
    }
    // A closed connection's pipeline lives on for its close notify or its relay release. An X
    // capture left running there grabs the server for each frame and then waits for Xlib's global
    // lock, while the next capture's XOpenDisplay holds that lock and waits for the server: both
    // hang, and the host's GUI thread with them. Locked, so the pipeline's own stop leaves it be.
    gst_element_set_locked_state(m_source.get(), TRUE);
    gst_element_set_state(m_source.get(), GST_STATE_NULL);
}

void VideoSender::build()
{
    if (m_spec.launch.trimmed().isEmpty()) {
        m_appsrc = makeElement("appsrc");
        g_object_set(m_appsrc.get(), "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, nullptr);
        // A stalled pipeline must not pile up frames: keep at most two, drop the oldest.
        g_object_set(m_appsrc.get(), "max-buffers", guint64(2), "leaky-type", 2 /* downstream */, nullptr);
        CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                         m_spec.size.width(), "height", G_TYPE_INT, m_spec.size.height(), "framerate",
                                         GST_TYPE_FRACTION, m_spec.framerate, 1, nullptr));
        g_object_set(m_appsrc.get(), "caps", caps.get(), nullptr);
        m_source = refObject(m_appsrc.get());
    } else {
        GError *rawError = nullptr;
        GstElement *bin = gst_parse_bin_from_description(m_spec.launch.toUtf8().constData(), TRUE, &rawError);
        const GErrorPtr error(rawError);
        if (!bin) {
            throw RtcError(QStringLiteral("video source could not be built: %1")
                               .arg(error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error")));
        }
        m_source = GstPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(bin)));
    }

    auto convert = makeElement("videoconvert");
    // On one thread the 1080p conversion to I420 alone takes ~6 ms of the latency budget.
    g_object_set(convert.get(), "n-threads", kConvertThreads, nullptr);
    auto scale = makeElement("videoscale");
    m_videorate = makeElement("videorate");
    g_object_set(m_videorate.get(), "drop-only", TRUE, nullptr);
    m_rawCaps = makeElement("capsfilter");
    m_tee = makeElement("tee");
    g_object_set(m_tee.get(), "allow-not-linked", TRUE, nullptr);
    auto queue = makeElement("queue");
    // The encoder lags only when the CPU is short: keep one frame queued, drop older ones.
    g_object_set(queue.get(), "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", guint64(0), "leaky",
                 2 /* downstream */, nullptr);
    m_valve = makeElement("valve");
    GstPtr<GstElement> encodedCaps;
    GstPtr<GstElement> payloader;
    CapsPtr rtpCaps;
    if (m_codec == VideoCodec::h264) {
        m_encoder = makeElement("x264enc");
        gst_util_set_object_arg(G_OBJECT(m_encoder.get()), "tune", "zerolatency");
        gst_util_set_object_arg(G_OBJECT(m_encoder.get()), "speed-preset", "ultrafast");
        g_object_set(m_encoder.get(), "key-int-max", 60u, "vbv-buf-capacity", kEncoderBufferMs, nullptr);
        const int level = h264LevelFor(m_spec.size, m_spec.framerate);
        encodedCaps = makeElement("capsfilter");
        // GStreamer's level names: "4", "4.2", "5", "5.1".
        const QString levelName =
            level % 10 == 0 ? QString::number(level / 10) : QStringLiteral("%1.%2").arg(level / 10).arg(level % 10);
        CapsPtr caps(gst_caps_new_simple("video/x-h264", "profile", G_TYPE_STRING, "constrained-baseline", "level",
                                         G_TYPE_STRING, qPrintable(levelName), nullptr));
        g_object_set(encodedCaps.get(), "caps", caps.get(), nullptr);
        payloader = makeElement("rtph264pay");
        gst_util_set_object_arg(G_OBJECT(payloader.get()), "aggregate-mode", "zero-latency");
        g_object_set(payloader.get(), "config-interval", -1, nullptr);
        rtpCaps.reset(gst_caps_from_string("application/x-rtp,media=video,encoding-name=H264,payload=96,"
                                           "clock-rate=90000"));
        // What the offer must say about the stream: the encoder writes constrained baseline
        // (profile_idc 66 with constraint_set0/1, as in its SPS) at `level`, and the payloader
        // sends FU-A/STAP-A. The payloader's own caps come too late for the offer.
        m_offerCaps.reset(gst_caps_new_simple(
            "application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING, "H264", "payload",
            G_TYPE_INT, 96, "clock-rate", G_TYPE_INT, 90000, "packetization-mode", G_TYPE_STRING, "1",
            "profile-level-id", G_TYPE_STRING, qPrintable(QStringLiteral("42c0%1").arg(level, 2, 16, QLatin1Char('0'))),
            "level-asymmetry-allowed", G_TYPE_STRING, "1", nullptr));
    } else {
        m_encoder = makeElement("vp8enc");
        // One thread, as the recorder: libvpx's VP8 row threads wait for each other in a busy loop
        // (four of them burnt cores spinning), while one encodes a mostly still 1080p screen in a
        // few milliseconds at these settings. No look-ahead holds frames back.
        g_object_set(m_encoder.get(), "deadline", gint64(1), "keyframe-max-dist", 60, "cpu-used", 16, "threads", 1,
                     "lag-in-frames", 0, "static-threshold", 100, nullptr);
        gst_util_set_object_arg(G_OBJECT(m_encoder.get()), "end-usage", "cbr");
        gst_util_set_object_arg(G_OBJECT(m_encoder.get()), "error-resilient", "default");
        payloader = makeElement("rtpvp8pay");
        rtpCaps.reset(gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=97,"
                                           "clock-rate=90000"));
        m_offerCaps.reset(gst_caps_copy(rtpCaps.get()));
    }
    // A fixed SSRC, so that the offer's a=ssrc names the stream that is really sent.
    m_ssrc = QRandomGenerator::system()->bounded(1u, std::numeric_limits<quint32>::max());
    g_object_set(payloader.get(), "ssrc", guint(m_ssrc), nullptr);
    gst_caps_set_simple(m_offerCaps.get(), "ssrc", G_TYPE_UINT, guint(m_ssrc), nullptr);
    if (GstRTPHeaderExtension *extension = gst_rtp_header_extension_create_from_uri(kTransportCcUri)) {
        gst_rtp_header_extension_set_id(extension, kTransportCcExtensionId);
        g_signal_emit_by_name(payloader.get(), "add-extension", extension);
        gst_object_unref(extension);
        gst_caps_set_simple(m_offerCaps.get(), qPrintable(QStringLiteral("extmap-%1").arg(kTransportCcExtensionId)),
                            G_TYPE_STRING, kTransportCcUri, nullptr);
    }
    auto rtpFilter = makeElement("capsfilter");
    g_object_set(rtpFilter.get(), "caps", rtpCaps.get(), nullptr);
    // The pacer's own thread: it waits between packets, the encoder goes on. Bounded; when full
    // (a link far slower than the estimate) the encoder waits and raw frames are dropped before it.
    auto pacerQueue = makeElement("queue");
    g_object_set(pacerQueue.get(), "max-size-buffers", 0u, "max-size-bytes", guint(4 * 1024 * 1024), "max-size-time",
                 guint64(0), nullptr);

    // A receiver's keyframe request (PLI or FIR) reaches the encoder as an upstream event and is
    // answered with the next frame; requests closer together than this wait for the interval, so a
    // lossy link can't turn every frame into a keyframe.
    g_object_set(m_encoder.get(), "min-force-key-unit-interval", guint64(kMinKeyFrameInterval.count()) * 1000 * 1000,
                 nullptr);
    applyRawCaps();
    applyEncoderBitrate(m_currentBitrate, m_outputFramerate);
    m_counters->pacingBytesPerSecond.store(RateController(m_currentBitrate, kRateFloor, kMaxBitrate).pacingBps() / 8);

    std::vector<GstElement *> chain = {m_source.get(), convert.get(), scale.get(),   m_videorate.get(), m_rawCaps.get(),
                                       m_tee.get(),    queue.get(),   m_valve.get(), m_encoder.get()};
    if (encodedCaps) {
        chain.push_back(encodedCaps.get());
    }
    chain.push_back(payloader.get());
    chain.push_back(rtpFilter.get());
    chain.push_back(pacerQueue.get());
    for (auto *element : chain) {
        gst_bin_add(GST_BIN(m_pipeline.get()), element); // takes a reference of its own
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1])) {
            throw RtcError(QStringLiteral("video pipeline could not be linked at %1")
                               .arg(QString::fromUtf8(GST_ELEMENT_NAME(chain[i + 1]))));
        }
    }

    // Count encoded frames for the stats (any streaming thread; the counter is atomic).
    GstPtr<GstPad> encoderSrc(gst_element_get_static_pad(m_encoder.get(), "src"));
    auto *counter = new std::shared_ptr<Counters>(m_counters);
    gst_pad_add_probe(
        encoderSrc.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) {
            Counters &counters = **static_cast<std::shared_ptr<Counters> *>(data);
            const qint64 frame = counters.framesEncoded.fetch_add(1) + 1;
            if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                buffer != nullptr && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
                counters.latestKeyFrame.store(frame);
            }
            return GST_PAD_PROBE_OK;
        },
        counter, [](gpointer data) { delete static_cast<std::shared_ptr<Counters> *>(data); });
    installFrameThinning(m_valve.get());
    installPacer(pacerQueue.get());

    m_sinkPad.reset(gst_element_request_pad_simple(m_webrtcbin.get(), "sink_%u"));
    if (!m_sinkPad) {
        throw RtcError(QStringLiteral("webrtcbin refused a video sink pad"));
    }
    // The stream id goes out as the track's msid, and the host only sends.
    g_object_set(m_sinkPad.get(), "msid", m_streamId.toUtf8().constData(), nullptr);
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(m_sinkPad.get(), "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences",
                     m_offerCaps.get(), nullptr);
        gst_object_unref(transceiver);
    }
    GstPtr<GstPad> rtpSrc(gst_element_get_static_pad(pacerQueue.get(), "src"));
    if (gst_pad_link(rtpSrc.get(), m_sinkPad.get()) != GST_PAD_LINK_OK) {
        throw RtcError(QStringLiteral("video track could not be linked to the peer connection"));
    }
    for (auto *element : chain) {
        gst_element_sync_state_with_parent(element);
    }
}

void VideoSender::applyRawCaps()
{
    CapsPtr caps(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, m_outputSize.width(), "height", G_TYPE_INT,
                                     m_outputSize.height(), "framerate", GST_TYPE_FRACTION, m_outputFramerate, 1,
                                     "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    g_object_set(m_rawCaps.get(), "caps", caps.get(), nullptr);
    g_object_set(m_videorate.get(), "max-rate", m_outputFramerate, nullptr);
}

void VideoSender::applyEncoderBitrate(qint64 bitrateBps, int keptFramerate)
{
    const qint64 clamped = std::clamp(bitrateBps, kMinBitrate, kMaxBitrate);
    if (m_codec == VideoCodec::h264) {
        // The buffer is counted at the encoder's rate, which the thinned frames inflate.
        const auto bufferMs = guint(std::max<qint64>(
            1000 / std::max(m_outputFramerate, 1), kEncoderBufferMs * keptFramerate / std::max(m_outputFramerate, 1)));
        g_object_set(m_encoder.get(), "bitrate", guint(clamped / 1000), "vbv-buf-capacity", bufferMs,
                     nullptr); // kbit/s
    } else {
        g_object_set(m_encoder.get(), "target-bitrate", gint(clamped), nullptr);
    }
}

void VideoSender::applyRate(qint64 targetBps)
{
    const RtpEncodingParameters encoding = m_parameters.encodings.value(0);
    const bool mayScale = m_parameters.degradationPreference != QLatin1String("maintain-resolution");
    const Degradation next = degradationFor(targetBps, encoding.minBitrate.value_or(0), m_outputFramerate, mayScale,
                                            m_degradation.scaleDownBy);
    if (next != m_degradation) {
        qCInfo(lcRtc).noquote() << "[VideoSender] for" << targetBps << "bit/s:" << next.framerate << "of"
                                << m_outputFramerate << "fps, picture scaled down by" << next.scaleDownBy;
    }
    const bool resized = next.scaleDownBy != m_degradation.scaleDownBy;
    m_degradation = next;
    if (resized) {
        // Each size change costs a keyframe: degradationFor() keeps a step until the rate clearly allows another.
        m_outputSize = scaledEvenSize(m_spec.size, encoding.scaleResolutionDownBy * next.scaleDownBy);
        applyRawCaps();
    }
    const int framerate = std::clamp(next.framerate, 1, m_outputFramerate);
    m_counters->keptFramesPerMille.store(framerate * 1000 / m_outputFramerate);
    // The encoder budgets each frame at its rate over the caps' frame rate: the frames thinned out
    // before it leave their share to those kept, which stay sharp.
    applyEncoderBitrate(targetBps * m_outputFramerate / framerate, framerate);
    m_counters->pacingBytesPerSecond.store(m_rate ? m_rate->pacingBps() / 8 : 0);
    if (targetBps != m_currentBitrate) {
        m_currentBitrate = targetBps;
        Q_EMIT bitrateChanged(targetBps);
    }
}

void VideoSender::installFrameThinning(GstElement *element)
{
    struct Thinning {
        std::shared_ptr<Counters> counters;
        int credit = 0; // per mille; touched only by the one streaming thread
    };
    GstPtr<GstPad> sink(gst_element_get_static_pad(element, "sink"));
    gst_pad_add_probe(
        sink.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            auto &thinning = *static_cast<Thinning *>(data);
            // Evenly spread: of every 1000 frames the kept share goes on.
            thinning.credit += thinning.counters->keptFramesPerMille.load(std::memory_order_relaxed);
            if (thinning.credit < 1000) {
                return GST_PAD_PROBE_DROP;
            }
            thinning.credit = std::min(thinning.credit - 1000, 1000);
            return GST_PAD_PROBE_OK;
        },
        new Thinning{m_counters}, [](gpointer data) { delete static_cast<Thinning *>(data); });
}

void VideoSender::installPacer(GstElement *queue)
{
    struct Pacer {
        std::shared_ptr<Counters> counters;
        // The queue whose source pad carries the probe: it outlives the probe.
        GstElement *queue = nullptr;
        // Touched only by the queue's streaming thread.
        std::optional<SendPacer> bucket;
        qint64 bucketRate = 0;
    };
    GstPtr<GstPad> src(gst_element_get_static_pad(queue, "src"));
    gst_pad_add_probe(
        src.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *pad, GstPadProbeInfo *info, gpointer data) {
            auto &pacer = *static_cast<Pacer *>(data);
            if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) != 0) {
                // A frame's packets come as one list: each is pushed (and paced) on its own.
                GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
                for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
                    if (gst_pad_push(pad, gst_buffer_ref(gst_buffer_list_get(list, i))) != GST_FLOW_OK) {
                        break;
                    }
                }
                return GST_PAD_PROBE_DROP;
            }
            const qint64 bytes = qint64(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
            qint64 rate = pacer.counters->pacingBytesPerSecond.load(std::memory_order_relaxed);
            if (rate <= 0) {
                return GST_PAD_PROBE_OK;
            }
            // The queue pushes without holding its lock, so its level may be read here.
            guint backlog = 0;
            g_object_get(pacer.queue, "current-level-bytes", &backlog, nullptr);
            rate = std::max<qint64>(rate, qint64(backlog) * 1000 / kLongestPacingBacklog.count());
            auto now = SendPacer::Clock::now();
            if (rate != pacer.bucketRate) {
                const auto burst = std::max<qint64>(kMinPacingBurstBytes, rate * kPacingBurst.count() / 1000);
                if (pacer.bucket) {
                    pacer.bucket->setRate(rate, burst, now);
                } else {
                    pacer.bucket.emplace(rate, burst);
                }
                pacer.bucketRate = rate;
            }
            const auto wait =
                std::min<std::chrono::microseconds>(pacer.bucket->delayFor(bytes, now), kLongestPacingWait);
            if (wait.count() > 0) {
                g_usleep(gulong(wait.count()));
                now += wait;
            }
            pacer.bucket->sent(bytes, now);
            return GST_PAD_PROBE_OK;
        },
        new Pacer{m_counters, queue, std::nullopt, 0}, [](gpointer data) { delete static_cast<Pacer *>(data); });
}

void VideoSender::requestKeyFrame()
{
    if (!m_encoder) {
        return;
    }
    // An upstream event into the encoder's source pad, as a receiver's picture-loss request arrives.
    GstPtr<GstPad> encoderSrc(gst_element_get_static_pad(m_encoder.get(), "src"));
    if (encoderSrc) {
        gst_pad_send_event(encoderSrc.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    }
}

void VideoSender::setActive(bool active)
{
    g_object_set(m_valve.get(), "drop", active ? FALSE : TRUE, nullptr);
}

QCoro::Task<> VideoSender::setParameters(RtpSendParameters parameters)
{
    if (parameters.encodings.isEmpty()) {
        parameters.encodings.append(RtpEncodingParameters{});
    }
    const auto &encoding = parameters.encodings.first();
    const double maxFramerate = encoding.maxFramerate.value_or(m_spec.framerate);
    const double scale = encoding.scaleResolutionDownBy;
    if (!std::isfinite(maxFramerate) || maxFramerate <= 0 || !std::isfinite(scale) || scale < 1.0) {
        throw RtcError(QStringLiteral("invalid sender parameters"));
    }
    m_parameters = parameters;
    m_outputFramerate = static_cast<int>(clampToRange(std::round(maxFramerate), 1, m_spec.framerate, m_spec.framerate));
    m_outputSize = scaledEvenSize(m_spec.size, scale * m_degradation.scaleDownBy);
    applyRawCaps();
    const qint64 ceiling = std::clamp(encoding.maxBitrate.value_or(kMaxBitrate), kMinBitrate, kMaxBitrate);
    const qint64 floor = std::min(kRateFloor, ceiling);
    if (m_rate) {
        m_rate->setBounds(floor, ceiling);
    } else {
        m_rate.emplace(kStartBitrate, floor, ceiling);
    }
    applyRate(m_rate->targetBps());
    setActive(encoding.active);
    qCDebug(lcRtc).noquote() << "[VideoSender] parameters:" << m_currentBitrate << "bit/s," << m_outputFramerate
                             << "fps," << m_outputSize.width() << "x" << m_outputSize.height();
    co_return;
}

void VideoSender::adaptToStats(const RtcStats &stats)
{
    if (!m_rate || !stats.fractionLost) {
        return;
    }
    // The engine keeps showing the last report until a new one comes (during a blackout, for long).
    const auto report =
        std::make_tuple(stats.packetsLost, *stats.fractionLost, stats.roundTripTimeSeconds.value_or(-1));
    if (m_lastReport == report) {
        return;
    }
    m_lastReport = report;
    applyRate(m_rate->onReceiverReport({RateController::Clock::now(), *stats.fractionLost}));
}

void VideoSender::onTransportFeedback(const RateController::TransportFeedback &feedback)
{
    if (m_rate) {
        applyRate(m_rate->onTransportFeedback(feedback));
    }
}

bool VideoSender::pushFrame(const QImage &frame)
{
    if (!m_appsrc || frame.isNull()) {
        return false;
    }
    auto *image = new QImage(frame.convertToFormat(QImage::Format_RGB32)); // BGRx in memory on little endian
    if (image->size() != m_spec.size) {
        const QImage scaled = image->scaled(m_spec.size);
        *image = scaled;
    }
    GstBuffer *buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uchar *>(image->constBits()),
                                                    gsize(image->sizeInBytes()), 0, gsize(image->sizeInBytes()), image,
                                                    [](gpointer data) { delete static_cast<QImage *>(data); });
    return gst_app_src_push_buffer(GST_APP_SRC(m_appsrc.get()), buffer) == GST_FLOW_OK;
}

void VideoSender::setSourceSize(QSize size)
{
    m_spec.size = QSize(std::clamp(size.width(), 2, 16384), std::clamp(size.height(), 2, 16384));
    const double scale = m_parameters.encodings.isEmpty() ? 1.0 : m_parameters.encodings.first().scaleResolutionDownBy;
    m_outputSize = scaledEvenSize(m_spec.size, scale * m_degradation.scaleDownBy);
    if (m_appsrc) {
        CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                         m_spec.size.width(), "height", G_TYPE_INT, m_spec.size.height(), "framerate",
                                         GST_TYPE_FRACTION, m_spec.framerate, 1, nullptr));
        g_object_set(m_appsrc.get(), "caps", caps.get(), nullptr);
    }
    applyRawCaps();
}

} // namespace lumo::rtc
