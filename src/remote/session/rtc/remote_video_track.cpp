#include "remote/session/rtc/remote_video_track.h"

#include "remote/session/rtc/rtc_types.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>

namespace lumo::rtc {

namespace {

bool hasElement(const char *factory)
{
    GstPtr<GstElementFactory> found(gst_element_factory_find(factory));
    return found != nullptr;
}

QString h264Decoder()
{
    for (const char *name : {"avdec_h264", "openh264dec"}) {
        if (hasElement(name)) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// A buffer of `size` for the next frame. A 1080p frame is 8 MB: with a new one for every frame the
// C library now and then hands out fresh pages that fault in on every frame (measured at several
// milliseconds a frame once a recording changed the heap's layout). A buffer that the GUI thread
// and the view have let go of is written again instead. Appsink thread only.
QImage *frameBufferFor(detail::VideoTrackLink &link, QSize size)
{
    for (QImage &buffer : link.frameBuffers) {
        // Held by nobody else: no other thread can take a new reference to it, only we hand it out.
        if (buffer.size() == size && buffer.isDetached()) {
            std::atomic_thread_fence(std::memory_order_acquire); // the last reader is done with it
            return &buffer;
        }
    }
    QImage &replaced = link.frameBuffers[link.nextFrameBuffer];
    link.nextFrameBuffer = (link.nextFrameBuffer + 1) % link.frameBuffers.size();
    replaced = QImage(size, QImage::Format_RGB32);
    return replaced.isNull() ? nullptr : &replaced;
}

} // namespace

GstFlowReturn RemoteVideoTrack::onNewSample(GstAppSink *sink, gpointer userData)
{
    auto &link = *static_cast<std::shared_ptr<detail::VideoTrackLink> *>(userData);
    GstSample *rawSample = gst_app_sink_pull_sample(sink);
    if (!rawSample) {
        return GST_FLOW_OK;
    }
    const std::unique_ptr<GstSample, void (*)(GstSample *)> sample(rawSample,
                                                                   [](GstSample *s) { gst_sample_unref(s); });
    GstVideoInfo info;
    GstCaps *caps = gst_sample_get_caps(sample.get());
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) {
        return GST_FLOW_OK;
    }
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        return GST_FLOW_OK;
    }
    // Deep copy: the buffer goes back to the decoder's pool when we return.
    QImage *target = frameBufferFor(*link, QSize(GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame)));
    if (!target) {
        gst_video_frame_unmap(&frame);
        return GST_FLOW_OK;
    }
    const auto *source = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const qsizetype sourceStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    uchar *bits = target->bits(); // not shared: writes in place (and gives it a new cache key)
    const qsizetype stride = target->bytesPerLine();
    const std::size_t rowBytes = std::size_t(target->width()) * 4;
    for (int y = 0; y < target->height(); ++y) {
        std::memcpy(bits + y * stride, source + y * sourceStride, rowBytes);
    }
    gst_video_frame_unmap(&frame);
    const QImage image = *target;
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
        description = QStringLiteral("rtph264depay ! h264parse ! %1").arg(decoder);
    } else if (codecName == u"VP8") {
        description = QStringLiteral("rtpvp8depay ! vp8dec");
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
