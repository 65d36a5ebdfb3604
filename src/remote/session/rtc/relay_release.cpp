#include "remote/session/rtc/relay_release.h"

#include "remote/session/rtc/gst_handles.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <nice/agent.h>

#include <chrono>
#include <vector>

namespace lumo::rtc {

namespace {

// Longest wait for a TURN server to confirm that our allocations are gone before the pipeline stops.
constexpr std::chrono::milliseconds kRelayStopLimit{1500};
// The ICE agent retransmits unanswered deletions for about this long.
constexpr std::chrono::milliseconds kRelayGiveUpLimit{30000};
constexpr std::chrono::milliseconds kRelayPollInterval{20};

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

} // namespace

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

} // namespace lumo::rtc
