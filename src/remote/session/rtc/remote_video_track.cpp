#include "remote/session/rtc/remote_video_track.h"

#include "remote/session/rtc/rtc_types.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <memory>

namespace lumo::rtc {

namespace {

bool hasElement(const char *factory)
{
    GstPtr<GstElementFactory> found(gst_element_factory_find(factory));
    return found != nullptr;
}

// A gap the retransmissions did not fill reaches the depayloader as a lost packet: it asks the
// sender for a keyframe, as a damaged frame makes the decoder do (at most every 200 ms). Frames are
// not held back until that keyframe: at 1 % loss of a busy screen that froze the picture for
// seconds, while the damage shown lasts until the keyframe, a few hundred milliseconds.
constexpr const char *kDepayRepair = "request-keyframe=true";
constexpr const char *kDecoderRepair = "automatic-request-sync-points=true min-force-key-unit-interval=200000000";

// The depayloader and the decoder ask for a keyframe with "all headers", which the RTP session
// sends as a FIR; browsers answer PLI and may ignore FIR. The request leaves as a PLI.
GstPadProbeReturn keyFrameRequestAsPli(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    gboolean allHeaders = FALSE;
    guint count = 0;
    if (event == nullptr || !gst_video_event_is_force_key_unit(event) ||
        !gst_video_event_parse_upstream_force_key_unit(event, nullptr, &allHeaders, &count) || !allHeaders) {
        return GST_PAD_PROBE_OK;
    }
    GST_PAD_PROBE_INFO_DATA(info) = gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, count);
    gst_event_unref(event);
    return GST_PAD_PROBE_OK;
}

// OpenH264 first: the host sends constrained baseline, which it decodes fully, and it repairs loss
// as well as libav does. libav maps some 130 more libraries into the viewer with its first tab,
// and those pages stay after the last tab closes; it remains the fallback.
QString h264Decoder()
{
    for (const char *name : {"openh264dec", "avdec_h264"}) {
        if (hasElement(name)) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// A decoded frame lent to a QImage: the image reads the converter's buffer in place and hands it back
// to the converter's pool when the last copy of the image goes (on whichever thread that is).
struct LentFrame {
    GstVideoFrame frame;
    GstSample *sample = nullptr;
};

void returnLentFrame(void *data)
{
    auto *lent = static_cast<LentFrame *>(data);
    gst_video_frame_unmap(&lent->frame);
    gst_sample_unref(lent->sample);
    delete lent;
}

} // namespace

GstFlowReturn RemoteVideoTrack::onNewSample(GstAppSink *sink, gpointer userData)
{
    auto &link = *static_cast<std::shared_ptr<detail::VideoTrackLink> *>(userData);
    GstSample *rawSample = gst_app_sink_pull_sample(sink);
    if (!rawSample) {
        return GST_FLOW_OK;
    }
    auto lent = std::make_unique<LentFrame>();
    lent->sample = rawSample;
    GstVideoInfo info;
    GstCaps *caps = gst_sample_get_caps(rawSample);
    GstBuffer *buffer = gst_sample_get_buffer(rawSample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx) {
        gst_sample_unref(rawSample);
        return GST_FLOW_OK;
    }
    if (!gst_video_frame_map(&lent->frame, &info, buffer, GST_MAP_READ)) {
        gst_sample_unref(rawSample);
        return GST_FLOW_OK;
    }
    // No copy: the image is read-only over the mapped buffer (BGRx is RGB32 in memory on little
    // endian), so a 1080p frame costs no 8 MB memcpy on this thread.
    LentFrame *raw = lent.release();
    const QImage image(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&raw->frame, 0)),
                       GST_VIDEO_FRAME_WIDTH(&raw->frame), GST_VIDEO_FRAME_HEIGHT(&raw->frame),
                       GST_VIDEO_FRAME_PLANE_STRIDE(&raw->frame, 0), QImage::Format_RGB32, returnLentFrame, raw);
    if (image.isNull()) {
        returnLentFrame(raw);
        return GST_FLOW_OK;
    }
    link->framesDecoded.fetch_add(1);
    bool shouldNotify = false;
    {
        const std::lock_guard lock(link->mutex);
        link->latest = image;
        shouldNotify = !std::exchange(link->notifyPending, true);
    }
    if (shouldNotify) {
        link->poster->post([link] {
            if (link->track) {
                link->track->takeFrame();
            }
        });
    }
    return GST_FLOW_OK;
}

std::optional<RemoteVideoTrack::Branch> RemoteVideoTrack::attachToPad(GstElement *pipeline, GstPad *pad,
                                                                      PosterRef poster)
{
    CapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps) {
        caps.reset(gst_pad_query_caps(pad, nullptr));
    }
    const GstStructure *structure =
        caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const char *encoding = structure ? gst_structure_get_string(structure, "encoding-name") : nullptr;
    const char *media = structure ? gst_structure_get_string(structure, "media") : nullptr;
    if (!encoding || (media && qstrcmp(media, "video") != 0)) {
        qCWarning(lcRtc) << "[RemoteVideoTrack] ignoring a stream that is not video";
        return std::nullopt;
    }
    QString description;
    QString codecName = QString::fromLatin1(encoding).toUpper();
    if (codecName == u"H264") {
        const QString decoder = h264Decoder();
        if (decoder.isEmpty()) {
            qCWarning(lcRtc) << "[RemoteVideoTrack] no H.264 decoder installed";
            return std::nullopt;
        }
        // Frame threading holds a frame per thread before the first comes out; the encoder writes
        // one slice per thread, so slice threading decodes as fast without the delay.
        const bool libav = decoder == u"avdec_h264";
        const QString threading = libav ? QStringLiteral(" thread-type=slice") : QString();
        // OpenH264 takes whole access units: left to assemble them from single NAL units, the parser
        // splits a frame of several slices, and OpenH264 then rejects every frame as damaged.
        const QString units = libav ? QString() : QStringLiteral("video/x-h264,alignment=au ! ");
        description = QStringLiteral("rtph264depay %1 ! %2h264parse ! %3%4 %5")
                          .arg(QLatin1String(kDepayRepair), units, decoder, threading, QLatin1String(kDecoderRepair));
    } else if (codecName == u"VP8") {
        description = QStringLiteral("rtpvp8depay %1 ! vp8dec %2")
                          .arg(QLatin1String(kDepayRepair), QLatin1String(kDecoderRepair));
    } else {
        qCWarning(lcRtc).noquote() << "[RemoteVideoTrack] unsupported codec" << codecName;
        return std::nullopt;
    }
    // Only the newest decoded frame matters to the view: the appsink keeps one and drops older ones.
    // The conversion runs on four threads: on one, a 1080p frame adds ~5 ms of latency.
    // The recording tee sits before it: the decoder's planar picture is what a recording encodes,
    // so a recording neither converts back from BGRx nor adds anything to the view's path.
    description = QStringLiteral("queue ! %1 ! tee name=rec allow-not-linked=true ! videoconvert n-threads=4 "
                                 "! video/x-raw,format=BGRx ! queue max-size-buffers=1 leaky=downstream "
                                 "! appsink name=frames drop=true max-buffers=1 sync=false emit-signals=false")
                      .arg(description);
    GError *rawError = nullptr;
    GstElement *rawBin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &rawError);
    const GErrorPtr error(rawError);
    if (!rawBin) {
        qCWarning(lcRtc).noquote() << "[RemoteVideoTrack] decoder could not be built:"
                                   << (error ? QString::fromUtf8(error->message) : QString());
        return std::nullopt;
    }
    Branch branch;
    branch.bin = GstPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(rawBin)));
    branch.codecName = codecName;
    guint ssrc = 0;
    if (structure && gst_structure_get_uint(structure, "ssrc", &ssrc)) {
        branch.ssrc = ssrc;
    }
    branch.link = std::make_shared<detail::VideoTrackLink>();
    branch.link->poster = std::move(poster);
    branch.tee.reset(gst_bin_get_by_name(GST_BIN(branch.bin.get()), "rec"));
    GstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(branch.bin.get()), "frames"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onNewSample;
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink.get()), &callbacks, new std::shared_ptr<detail::VideoTrackLink>(branch.link),
        [](gpointer data) { delete static_cast<std::shared_ptr<detail::VideoTrackLink> *>(data); });

    gst_bin_add(GST_BIN(pipeline), branch.bin.get());
    gst_element_sync_state_with_parent(branch.bin.get());
    GstPtr<GstPad> sinkPad(gst_element_get_static_pad(branch.bin.get(), "sink"));
    gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, keyFrameRequestAsPli, nullptr, nullptr);
    if (gst_pad_link(pad, sinkPad.get()) != GST_PAD_LINK_OK) {
        qCWarning(lcRtc) << "[RemoteVideoTrack] could not link the incoming stream";
        gst_element_set_state(branch.bin.get(), GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), branch.bin.get());
        return std::nullopt;
    }
    return branch;
}

RemoteVideoTrack::RemoteVideoTrack(Branch branch, QObject *parent)
    : QObject(parent), m_link(std::move(branch.link)), m_bin(std::move(branch.bin)), m_tee(std::move(branch.tee)),
      m_codecName(std::move(branch.codecName)), m_ssrc(branch.ssrc)
{
    m_link->track = this;
    takeFrame(); // a frame may have arrived before the track was handed over
}

RemoteVideoTrack::~RemoteVideoTrack()
{
    m_link->track = nullptr;
}

void RemoteVideoTrack::takeFrame()
{
    QImage frame;
    {
        const std::lock_guard lock(m_link->mutex);
        frame = std::exchange(m_link->latest, QImage());
        m_link->notifyPending = false;
    }
    if (frame.isNull()) {
        return;
    }
    m_latest = frame;
    Q_EMIT frameReady();
}

} // namespace lumo::rtc
