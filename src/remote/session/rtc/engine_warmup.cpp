#include "remote/session/rtc/engine_warmup.h"

#include "remote/session/rtc/rtc_types.h"

#include <QStringList>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lumo::rtc {

namespace {

// What a share's two pipelines are made of: webrtcbin with the transport it builds (ICE, DTLS,
// SRTP, SCTP, RTP session), the sending chain of either codec and the screen sources of either
// platform. A name this machine lacks is skipped.
constexpr std::array kFeatures = {
    "webrtcbin",  "nicesrc", "nicesink", "dtlssrtpenc", "dtlssrtpdec",  "srtpenc",    "srtpdec",
    "sctpenc",    "sctpdec", "rtpbin",   "rtpfunnel",   "videoconvert", "videoscale", "videorate",
    "capsfilter", "tee",     "queue",    "valve",       "appsrc",       "ximagesrc",  "d3d11screencapturesrc"};

// One frame through the converter, the encoder the video sender picks and its payloader, at a
// size that costs nothing: the libraries' first-use set-up (tables, generated code) is what it is for.
constexpr char kFirstFrameH264[] = "videotestsrc num-buffers=1 ! video/x-raw,format=BGRx,width=64,height=64,"
                                   "framerate=30/1 ! videoconvert ! video/x-raw,format=I420 ! x264enc "
                                   "tune=zerolatency speed-preset=ultrafast ! rtph264pay ! fakesink";
constexpr char kFirstFrameVp8[] = "videotestsrc num-buffers=1 ! video/x-raw,format=BGRx,width=64,height=64,"
                                  "framerate=30/1 ! videoconvert ! video/x-raw,format=I420 ! vp8enc deadline=1 "
                                  "threads=1 ! rtpvp8pay ! fakesink";
constexpr std::chrono::milliseconds kFirstFrameLimit{3000};
constexpr std::chrono::milliseconds kCancelPoll{50};

std::atomic<bool> g_processWarm{false};
// Two warm-ups at once would only do the same work twice.
std::mutex g_workMutex;

using Clock = std::chrono::steady_clock;

bool hasFeature(const char *name)
{
    GstPtr<GstElementFactory> factory(gst_element_factory_find(name));
    return factory != nullptr;
}

void loadFeature(const char *name)
{
    GstPtr<GstElementFactory> factory(gst_element_factory_find(name));
    if (factory) {
        // Loads the plugin's library (and what it links) into the process.
        GstPtr<GstPluginFeature> loaded(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory.get())));
    }
}

// The DTLS elements make the process's certificate when the first of them is made.
void makeCertificate()
{
    if (GstElement *element = gst_element_factory_make("dtlsdec", nullptr)) {
        gst_object_unref(gst_object_ref_sink(element));
    }
}

} // namespace

struct EngineWarmup::Job {
    std::atomic<bool> cancelled{false};
    // Filled on the worker, read on the GUI thread once the work has ended.
    std::vector<std::pair<const char *, double>> stepMs;

    [[nodiscard]] bool stopped() const { return cancelled.load(); }

    // Worker thread. Runs every step until one is cancelled; true when all of them ran.
    bool run()
    {
        const std::lock_guard lock(g_workMutex);
        const auto timed = [this](const char *name, auto &&step) {
            if (stopped()) {
                return false;
            }
            const Clock::time_point begin = Clock::now();
            step();
            stepMs.emplace_back(name, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            return !stopped();
        };
        return timed("registry", [] { ensureGstInitialised(); }) &&
               timed("plugins",
                     [this] {
                         for (const char *name : kFeatures) {
                             if (stopped()) {
                                 return;
                             }
                             loadFeature(name);
                         }
                     }) &&
               timed("certificate", [] { makeCertificate(); }) && timed("first frame", [this] { firstFrame(); });
    }

    // Worker thread: a short pipeline that ends by itself; stopped and released before returning.
    void firstFrame() const
    {
        const char *launch = hasFeature("x264enc") ? kFirstFrameH264 : kFirstFrameVp8;
        GError *rawError = nullptr;
        GstElement *parsed = gst_parse_launch(launch, &rawError);
        const GErrorPtr error(rawError);
        if (parsed == nullptr) {
            return;
        }
        const GstPtr<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(parsed)));
        if (error == nullptr && gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
            const GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
            const Clock::time_point limit = Clock::now() + kFirstFrameLimit;
            while (!stopped() && Clock::now() < limit) {
                GstMessage *message =
                    gst_bus_timed_pop_filtered(bus.get(), GstClockTime(std::chrono::nanoseconds(kCancelPoll).count()),
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
                if (message != nullptr) {
                    gst_message_unref(message);
                    break;
                }
            }
        }
        // Back to NULL here: no thread of the pipeline outlives the step.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
};

EngineWarmup::EngineWarmup(QObject *parent) : QObject(parent), m_poster(std::make_shared<GuiPoster>(this))
{
}

EngineWarmup::~EngineWarmup()
{
    cancel();
    m_poster->detach();
}

bool EngineWarmup::processWarm()
{
    return g_processWarm.load();
}

void EngineWarmup::start()
{
    if (m_state == State::running || m_state == State::done) {
        return;
    }
    m_state = State::running;
    auto job = std::make_shared<Job>();
    m_job = job;
    PosterRef poster = m_poster;
    // `self` is only used in posted work, which runs on the GUI thread while this object lives.
    QThreadPool::globalInstance()->start([job, poster, self = this] {
        const bool complete = job->run();
        if (!complete) {
            return;
        }
        g_processWarm.store(true);
        poster->post([job, self] { self->onFinished(job); });
    });
}

void EngineWarmup::onFinished(const std::shared_ptr<Job> &job)
{
    if (job != m_job) {
        return; // cancelled meanwhile
    }
    m_job.reset();
    m_state = State::done;
    QStringList steps;
    for (const auto &[name, ms] : job->stepMs) {
        steps << QStringLiteral("%1 %2 ms").arg(QLatin1String(name)).arg(ms, 0, 'f', 1);
    }
    qCInfo(lcRtc).noquote() << "[EngineWarmup] ready:" << steps.join(QStringLiteral(", "));
    Q_EMIT finished();
}

void EngineWarmup::cancel()
{
    if (m_state != State::running) {
        return;
    }
    m_state = State::cancelled;
    m_job->cancelled.store(true);
    m_job.reset();
}

} // namespace lumo::rtc
