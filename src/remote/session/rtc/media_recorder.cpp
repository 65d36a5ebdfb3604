#include "remote/session/rtc/media_recorder.h"

#include "platform/system/thread_priority.h"
#include "remote/session/rtc/rtc_types.h"

#include <QCoreApplication>

#include <qcoro/qcorosignal.h>

#include <atomic>

namespace lumo::rtc {

namespace {

// Up to five raw frames wait for the encoder (about 15 MB at 1080p I420); when it lags the oldest
// go, so the tee never waits on the recording.
// One encoder thread: libvpx's VP8 row threads wait for each other in a busy loop, so a second
// thread burnt more than half a core spinning (and stole it from the live picture) while one
// thread encodes 1080p30 in a few milliseconds a frame at these realtime settings. A screen is
// mostly still: static-threshold skips unchanged blocks. No look-ahead, so nothing is held back
// when the recording stops.
constexpr char kBranch[] =
    "queue name=in leaky=downstream max-size-buffers=5 max-size-bytes=0 max-size-time=0 "
    "! videoconvert n-threads=1 dither=none ! video/x-raw,format=I420 "
    "! vp8enc name=encoder deadline=1 cpu-used=16 threads=1 lag-in-frames=0 static-threshold=100 "
    "end-usage=cbr target-bitrate=4000000 keyframe-max-dist=60 "
    "! webmmux streamable=false ! filesink name=out sync=false async=false";

} // namespace

struct MediaRecorder::Shared {
    PosterRef poster;
    MediaRecorder *self = nullptr; // only dereferenced in work posted to the GUI thread
    GstPtr<GstElement> pipeline;
    GstPtr<GstElement> tee;
    GstPtr<GstPad> teePad;
    GstPtr<GstPad> sinkPad;
    std::atomic<bool> unlinked{false};
    // Shared with the encoder's pad probe on its own: a probe holding Shared would keep the pipeline
    // that holds the probe alive.
    std::shared_ptr<std::atomic<qint64>> framesEncoded = std::make_shared<std::atomic<qint64>>(0);
    // The recorder went before the file was finished: the end is written without it, and the bus
    // reaches the GUI thread through `orphanPoster`, which outlives the recorder.
    std::atomic<bool> orphaned{false};
    PosterRef orphanPoster;
    bool pipelineStopped = false; // GUI thread

    // Any thread; once.
    void unlink()
    {
        if (unlinked.exchange(true)) {
            return;
        }
        if (teePad && sinkPad) {
            gst_pad_unlink(teePad.get(), sinkPad.get());
        }
        if (sinkPad) {
            gst_pad_send_event(sinkPad.get(), gst_event_new_eos());
        }
    }

    // GUI thread; once. Also breaks the references the handlers hold.
    static void stopPipeline(const std::shared_ptr<Shared> &shared)
    {
        if (std::exchange(shared->pipelineStopped, true)) {
            return;
        }
        shared->unlink();
        if (shared->teePad) {
            gst_element_release_request_pad(shared->tee.get(), shared->teePad.get());
        }
        gst_element_set_state(shared->pipeline.get(), GST_STATE_NULL);
        GstPtr<GstBus> bus(gst_element_get_bus(shared->pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
};

namespace {
using WeakShared = std::weak_ptr<MediaRecorder::Shared>;
void deleteWeak(gpointer data)
{
    delete static_cast<WeakShared *>(data);
}
std::shared_ptr<MediaRecorder::Shared> lockShared(gpointer data)
{
    return static_cast<WeakShared *>(data)->lock();
}
} // namespace

MediaRecorder::MediaRecorder(GstElement *tee, const QString &path, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_path(path)
{
    ensureGstInitialised();
    if (tee == nullptr) {
        throw RtcError(QStringLiteral("no picture to record"));
    }
    m_finishTimer.setSingleShot(true);
    m_finishTimer.setInterval(kFinishLimit);
    connect(&m_finishTimer, &QTimer::timeout, this, [this] {
        qCWarning(lcRtc).noquote() << "[MediaRecorder] end of file not written in time:" << m_path;
        finish();
    });

    Shared &shared = *m_shared;
    shared.poster = std::make_shared<GuiPoster>(this);
    shared.orphanPoster = std::make_shared<GuiPoster>(QCoreApplication::instance());
    shared.self = this;
    shared.tee = refObject(tee);
    GError *rawError = nullptr;
    GstElement *bin = gst_parse_bin_from_description(kBranch, FALSE, &rawError);
    const GErrorPtr error(rawError);
    if (bin == nullptr) {
        throw RtcError(QStringLiteral("recording branch could not be built: ") +
                       (error ? QString::fromUtf8(error->message) : QString()));
    }
    shared.pipeline = GstPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    gst_bin_add(GST_BIN(shared.pipeline.get()), bin);
    GstPtr<GstElement> in(gst_bin_get_by_name(GST_BIN(bin), "in"));
    GstPtr<GstElement> out(gst_bin_get_by_name(GST_BIN(bin), "out"));
    g_object_set(out.get(), "location", path.toUtf8().constData(), nullptr);
    shared.sinkPad = GstPtr<GstPad>(gst_element_get_static_pad(in.get(), "sink"));
    GstPtr<GstElement> encoder(gst_bin_get_by_name(GST_BIN(bin), "encoder"));
    GstPtr<GstPad> encoded(gst_element_get_static_pad(encoder.get(), "src"));
    gst_pad_add_probe(
        encoded.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            sharedState<std::atomic<qint64>>(data).fetch_add(1);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<std::atomic<qint64>>(shared.framesEncoded),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<qint64>> *>(data); });

    GstPtr<GstBus> bus(gst_element_get_bus(shared.pipeline.get()));
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus *, GstMessage *message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) {
                // Posted from the branch's streaming thread as it starts and ends its loop: that
                // thread encodes, so it yields to the live picture's threads. It comes from a pool
                // shared with the session's pipelines and goes back as it came.
                GstStreamStatusType type = GST_STREAM_STATUS_TYPE_CREATE;
                GstElement *owner = nullptr;
                gst_message_parse_stream_status(message, &type, &owner);
                if (type == GST_STREAM_STATUS_TYPE_ENTER || type == GST_STREAM_STATUS_TYPE_LEAVE) {
                    platform::setCurrentThreadBackground(type == GST_STREAM_STATUS_TYPE_ENTER);
                }
                gst_message_unref(message);
                return GST_BUS_DROP;
            }
            const std::shared_ptr<Shared> shared = lockShared(data);
            if (!shared) {
                gst_message_unref(message);
                return GST_BUS_DROP;
            }
            Shared &state = *shared;
            const bool ends =
                GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
            if (ends && state.orphaned.load()) {
                state.orphanPoster->post([shared] { Shared::stopPipeline(shared); });
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError *raw = nullptr;
                gst_message_parse_error(message, &raw, nullptr);
                const GErrorPtr err(raw);
                const QString text = err ? QString::fromUtf8(err->message) : QStringLiteral("unknown error");
                state.poster->post([self = state.self, text] { self->onBusMessage(true, text); });
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
                state.poster->post([self = state.self] { self->onBusMessage(false, {}); });
            }
            // Nobody else reads this bus: dropping keeps it from growing.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        new WeakShared(m_shared), deleteWeak);

    if (gst_element_set_state(shared.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        Shared::stopPipeline(m_shared);
        throw RtcError(QStringLiteral("the recording could not be started: ") + path);
    }
    shared.teePad = GstPtr<GstPad>(gst_element_request_pad_simple(tee, "src_%u"));
    // The branch sits in a pipeline of its own: the usual same-parent check would refuse the link.
    if (!shared.teePad ||
        gst_pad_link_full(shared.teePad.get(), shared.sinkPad.get(), GST_PAD_LINK_CHECK_NOTHING) != GST_PAD_LINK_OK) {
        shared.teePad.reset();
        Shared::stopPipeline(m_shared);
        throw RtcError(QStringLiteral("the recording could not be linked to the picture"));
    }
    qCInfo(lcRtc).noquote() << "[MediaRecorder] recording to" << path;
}

MediaRecorder::~MediaRecorder()
{
    m_shared->poster->detach();
    if (!m_finished && !m_shared->pipelineStopped) {
        // Gone without waiting for stop() (its session went): the branch writes its end on its own,
        // or is stopped after the finish limit.
        m_shared->orphaned = true;
        m_shared->unlink();
        QTimer::singleShot(kFinishLimit, QCoreApplication::instance(),
                           [shared = m_shared] { Shared::stopPipeline(shared); });
    }
}

QCoro::Task<> MediaRecorder::stop()
{
    if (m_finished) {
        co_return;
    }
    if (!m_stopping) {
        m_stopping = true;
        m_finishTimer.start();
        // Unlinked between two frames, so the tee never pushes into a half-removed branch; on a pad
        // that is idle (or a pipeline already stopped) this runs at once.
        gst_pad_add_probe(
            m_shared->teePad.get(), GST_PAD_PROBE_TYPE_IDLE,
            [](GstPad *, GstPadProbeInfo *, gpointer data) -> GstPadProbeReturn {
                sharedState<Shared>(data).unlink();
                return GST_PAD_PROBE_REMOVE;
            },
            new std::shared_ptr<Shared>(m_shared),
            [](gpointer data) { delete static_cast<std::shared_ptr<Shared> *>(data); });
    }
    if (m_finished) {
        co_return;
    }
    // Nothing of the recorder is touched after this await: it may be gone by then.
    co_await qCoro(this, &MediaRecorder::finished);
}

qint64 MediaRecorder::framesEncoded() const
{
    return m_shared->framesEncoded->load();
}

void MediaRecorder::onBusMessage(bool isError, const QString &text)
{
    if (m_finished) {
        return;
    }
    if (!isError) {
        finish();
        return;
    }
    qCWarning(lcRtc).noquote() << "[MediaRecorder] recording failed:" << text;
    if (!std::exchange(m_failed, true)) {
        Q_EMIT failed(text);
    }
    // An element in error writes nothing more: end-of-stream would never come out.
    if (m_stopping) {
        finish();
    }
}

void MediaRecorder::finish()
{
    if (std::exchange(m_finished, true)) {
        return;
    }
    m_finishTimer.stop();
    Shared::stopPipeline(m_shared);
    qCInfo(lcRtc).noquote() << "[MediaRecorder] finished" << m_path;
    Q_EMIT finished();
}

} // namespace lumo::rtc
