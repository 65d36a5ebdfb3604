// How the host's path watch judges a live but idle viewer, and how fast it reacts when the path
// really dies. Host and viewer sessions (widget-free) in one process, the dev backend as a child
// process, everything on loopback inside the bench's own network namespace (scripts/bench.sh).
//
//   --seconds N         idle time with a connected viewer that does nothing (default 600)
//   --viewer ours       our viewer as it ships (RTCP reports about every second)
//   --viewer default    a receiver left at the engine's default report interval (every 2.5 to 7.5 s)
//                       and nothing else of its own: the quietest peer that still counts as live
//   --screen still      a picture that never changes; --screen changing: a moving one
//   --deaths N          after the idle time: N path deaths (every UDP datagram on loopback dropped by
//                       tc, and TCP but the signaling's, while the signaling stays up), each with a held key
//
// The viewer's keep-alive messages are switched off, so only the transport keeps it heard.
// Figures: false losses (the "Baglanti kesildi." toast), false input releases, the longest silence
// the host saw; per death: held input released, loss shown, picture back.
#include "core/preferences.h"
#include "bench_peers.h"
#include "bench_support.h"
#include "core/async.h"
#include "core/notice_kind.h"
#include "platform/capture/fake/fake_capture_backend.h"
#include "platform/input/fake/recording_user32_input.h"
#include "remote/host/host_session_texts.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/host_session.h"
#include "remote/session/input_injector.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/session_settings.h"
#include "remote/session/viewer_session.h"
#include "support/loopback_media_blackout.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

using lumo::bench::nowMs;
using lumo::test::dropMediaOnLoopback;
using lumo::test::restoreLoopback;

// One run's settings, as main() fills them in after clamping. Any --viewer word but "default"
// means ours and any --screen word but "changing" means still, so a misspelt choice falls back to
// these defaults.
struct Options {
    int seconds = 600;
    bool ourViewer = true;
    bool changingScreen = false;
    int deaths = 0;
};

// The fake desktop, with the picture the run asks for.
class BenchCaptureBackend final : public lumo::platform::CaptureBackend {
public:
    // The target set here is the one screen the inner fake knows about. It has to exist before the
    // session asks for sources, because listing and thumbnails are passed straight through to the
    // fake.
    explicit BenchCaptureBackend(bool changing) : m_changing(changing)
    {
        m_inner.setTarget({"screen:0", "Ekran 1", lumo::platform::CaptureKind::screen, 0, 0, 1280, 720});
    }

    std::vector<lumo::platform::CaptureTarget> listTargets(lumo::platform::CaptureKind kind) override
    {
        return m_inner.listTargets(kind);
    }
    lumo::platform::CaptureImage grabThumbnail(const lumo::platform::CaptureTarget &target, int maxWidth,
                                               int maxHeight) override
    {
        return m_inner.grabThumbnail(target, maxWidth, maxHeight);
    }
    std::vector<lumo::platform::CaptureImage> grabThumbnails(const std::vector<lumo::platform::CaptureTarget> &targets,
                                                             int maxWidth, int maxHeight) override
    {
        return m_inner.grabThumbnails(targets, maxWidth, maxHeight);
    }
    // The inner backend is asked and its line dropped: the picture depends on m_changing alone,
    // whatever the target. With is-live=true GStreamer's test source paces its frames by the
    // clock, as a real screen capture would, instead of producing them as fast as the pipeline
    // takes them.
    std::string captureLaunchLine(const lumo::platform::CaptureTarget &target) override
    {
        (void)m_inner.captureLaunchLine(target);
        return m_changing ? "videotestsrc is-live=true pattern=ball motion=sweep"
                          : "videotestsrc is-live=true pattern=smpte";
    }

private:
    lumo::platform::FakeCaptureBackend m_inner;
    bool m_changing = false;
};

// Runs a host and a viewer session against one backend and keeps score from the host's side.
// watchHost() hooks up the counters, run() connects the two sessions, lets them idle and prints,
// and dieOnce() then cuts and restores the path once per requested death. The counters are shared
// by both phases: the idle phase reads them from zero after resetCounts(), while each death takes
// the difference between before and after.
class PathWatchBench final : public QObject {
public:
    explicit PathWatchBench(Options options) : m_options(options) { }

    // Returns 1 only when the set-up fails (no backend, no host session, no viewer within 60 s).
    // Once measuring has begun the result is 0 whatever the figures say, so a script has to read
    // the printed lines to judge them.
    QCoro::Task<int> run()
    {
        if (!m_backend.start(false)) {
            co_return 1;
        }
        auto capture = std::make_unique<BenchCaptureBackend>(m_options.changingScreen);
        m_capturer = std::make_shared<lumo::DesktopCapturer>(std::move(capture));
        m_prompts = std::make_unique<lumo::bench::AutoHostPrompts>(m_capturer);
        const lumo::HostServices services{m_backend.api(),
                                          m_capturer,
                                          std::make_shared<lumo::InputInjector>(m_input),
                                          {},
                                          {},
                                          lumo::Preferences::openDefault()};
        m_host = std::make_unique<lumo::HostSession>(services, *m_prompts);
        // Hooked up before start(), so that the first link the host attaches is already counted.
        watchHost();
        co_await m_host->start();
        // Both are optionals and are dereferenced for the viewer's parameters below, so an empty
        // one must end the run here.
        if (!m_host->code() || !m_host->password()) {
            std::fprintf(stderr, "the host session did not start\n");
            co_return 1;
        }

        lumo::SessionSettings settings;
        // Only the transport keeps the viewer heard.
        settings.keepAliveSeconds = 0;
        lumo::ViewerSession::Params params{
            QStringLiteral("bench"), *m_host->code(), *m_host->password(), false, settings, {}};
        m_viewer = std::make_unique<lumo::ViewerSession>(lumo::ViewerServices{m_backend.api(), {}, {}, {}}, params);
        m_viewer->start();
        // Polled rather than set once: the viewer has no link or peer right after start(), and a
        // reconnect may bring a new link that needs the setting again. m_tunedLink remembers the
        // link already done, so each one is set once. As it is a QPointer it turns null when that
        // link is destroyed, and a new link at the same address is not mistaken for the old one.
        if (!m_options.ourViewer) {
            // Back to what a receiver that sets nothing sends.
            connect(&m_viewerTick, &QTimer::timeout, this, [this] {
                lumo::PeerLink *link = m_viewer->peerLink();
                if (link != nullptr && link != m_tunedLink && link->peer() != nullptr) {
                    // RTCP spreads each report between half and one and a half times the interval,
                    // so 5 s gives the 2.5 to 7.5 s of a default receiver.
                    link->peer()->setReportInterval(5s);
                    m_tunedLink = link;
                }
            });
            m_viewerTick.start(20);
        }
        if (!co_await lumo::bench::waitUntil([this] { return m_host->peerConnected(); }, 60s, 20ms)) {
            std::fprintf(stderr, "the viewer did not connect\n");
            co_return 1;
        }

        std::printf("path watch: viewer=%s screen=%s, %d s idle; limits: input %lld ms, loss %lld ms, report "
                    "interval %lld ms\n",
                    m_options.ourViewer ? "ours" : "engine-default", m_options.changingScreen ? "changing" : "still",
                    m_options.seconds, qint64(lumo::PeerLink::kInputSilenceLimit.count()),
                    qint64(lumo::PeerLink::kLossSilenceLimit.count()), qint64(lumo::PeerLink::kReportInterval.count()));
        std::fflush(stdout);
        // Only now, with the viewer connected: the toast and the quiet spells of connecting do not
        // belong to the idle figures.
        resetCounts();
        co_await QCoro::sleepFor(std::chrono::seconds(m_options.seconds));
        std::printf("  idle: false losses %d, false input releases %d, restores %d, longest silence heard %.0f ms "
                    "(%lld packets from the viewer)\n",
                    m_lossToasts, m_silences, m_connectedToasts, m_longestSilenceMs, qint64(m_packetsHeard));
        std::fflush(stdout);

        std::vector<double> released;
        std::vector<double> shown;
        std::vector<double> back;
        int lossToasts = 0;
        int backToasts = 0;
        for (int i = 0; i < m_options.deaths; ++i) {
            const auto death = co_await dieOnce();
            // The first death that fails ends the series. The figures below then cover the
            // complete deaths before it.
            if (!death) {
                break;
            }
            released.push_back(death->releasedMs);
            shown.push_back(death->shownMs);
            back.push_back(death->backMs);
            lossToasts += death->lossToasts;
            backToasts += death->backToasts;
        }
        // Guards the percentiles and the divisions below against an empty series, as with --deaths
        // 0 or a first death that failed. The toast figures are averages: 5 loss toasts over 4
        // deaths print as 1.25 against a goal of 1.
        if (!released.empty()) {
            const auto r = lumo::bench::percentiles(released);
            const auto s = lumo::bench::percentiles(shown);
            const auto b = lumo::bench::percentiles(back);
            std::printf("  path deaths: %zu; held input released p50 %.0f ms, max %.0f ms (goal <= 5000); loss shown "
                        "p50 %.0f ms, max %.0f ms (goal <= 10000); picture back after the path returned p50 %.0f ms; "
                        "toasts per death: %.2f lost, %.2f restored (goal 1 and 1)\n",
                        released.size(), r.p50, r.max, s.p50, s.max, b.p50,
                        double(lossToasts) / double(released.size()), double(backToasts) / double(released.size()));
        }
        std::fflush(stdout);
        m_viewer->dispose();
        m_host->dispose();
        // Gives the event loop time for closing work that the two dispose() calls may leave
        // behind, before the run ends.
        co_await QCoro::sleepFor(300ms);
        co_return 0;
    }

private:
    // Times in milliseconds. The first two count from the moment the path was cut, backMs from the
    // moment it was restored. A step that timed out holds -1; dieOnce() prints such a death but
    // does not return it, so -1 never enters the percentiles.
    struct Death {
        double releasedMs = 0;
        double shownMs = 0;
        double backMs = 0;
        int lossToasts = 0;
        int backToasts = 0;
    };

    // Connects the counters to the host; needs m_host to exist. They run for the whole life of the
    // bench, through connecting and the deaths too, and it is resetCounts() and m_countSilence
    // that decide what is reported.
    void watchHost()
    {
        connect(m_host.get(), &lumo::HostSession::notice, this, [this](const lumo::HostNotice &notice) {
            const auto [kind, text] = lumo::hostNoticeText(notice);
            // Toasts are recognised by kind and exact wording. If hostNoticeText() words them
            // differently, these counters stay at 0 without any error, so the strings must change
            // together with it.
            if (kind == lumo::NoticeKind::warning && text == QLatin1String("Baglanti kesildi.")) {
                ++m_lossToasts;
            } else if (kind == lumo::NoticeKind::success && text == QLatin1String("Uzak baglanti kuruldu!")) {
                ++m_connectedToasts;
            }
        });
        // A reconnect may attach another link, so each one gets its own connection, which goes
        // away with that link.
        connect(m_host.get(), &lumo::HostSession::linkAttached, this, [this](lumo::PeerLink *link) {
            connect(link, &lumo::PeerLink::peerSilent, this, [this] { ++m_silences; });
        });
        // The longest time the host heard nothing from the viewer, sampled every 20 ms.
        connect(&m_hearing, &QTimer::timeout, this, [this] {
            lumo::PeerLink *link = m_host->peerLink();
            const quint64 packets = link != nullptr && link->peer() != nullptr ? link->peer()->packetsFromPeer() : 0;
            const double now = nowMs();
            // A changed packet count restarts the clock; an unchanged one stretches the silence.
            // With a packet seen at 1000 ms and the next at 3500 ms, the last unchanged tick at
            // 3480 ms records 2480 ms, so a figure can fall about one tick short. A missing link
            // reads as 0 packets, and the zero test covers the very first tick.
            if (packets != m_packetsHeard || m_lastHeardMs == 0) {
                m_packetsHeard = packets;
                m_lastHeardMs = now;
            } else if (m_countSilence) {
                m_longestSilenceMs = std::max(m_longestSilenceMs, now - m_lastHeardMs);
            }
        });
        m_hearing.start(20);
    }

    // Starts the idle measurement. m_lastHeardMs moves to now so that silence from before is not
    // charged to it, while m_packetsHeard stays, since the next tick compares against it.
    void resetCounts()
    {
        m_lossToasts = 0;
        m_connectedToasts = 0;
        m_silences = 0;
        m_longestSilenceMs = 0;
        m_lastHeardMs = nowMs();
        m_countSilence = true;
    }

    // Looks for a key-down (up false) or key-up (up true) of virtual key 65, the A key, among the
    // input recorded since m_recordsBefore. It tells whether such an event was seen, not the key's
    // present state: after a press and a release both calls return true.
    [[nodiscard]] bool keyHeld(bool up) const
    {
        const auto &records = m_input.records();
        return std::any_of(records.begin() + std::ptrdiff_t(m_recordsBefore), records.end(), [up](const auto &r) {
            return r.type == lumo::platform::kInputKeyboard && r.ki.wVk == 65 &&
                   ((r.ki.dwFlags & lumo::platform::kKeyEventKeyUp) != 0) == up;
        });
    }

    // One death: press a key, cut the path, time the release and the loss, restore the path, time
    // the return. Gives nothing back if a step fails or times out. Once the cut has succeeded
    // there must be no early return before restoreLoopback(), or the rest of the run would go on
    // with a dead path; that is why timeouts are only noted and judged at the end.
    QCoro::Task<std::optional<Death>> dieOnce()
    {
        Death death;
        // Silence during a death is intended, and resetCounts() is not called again, so the
        // longest silence covers the idle phase only.
        m_countSilence = false;
        lumo::PeerLink *link = m_viewer->peerLink();
        // Taken before the key is sent. Otherwise the press and release of an earlier death would
        // satisfy keyHeld() at once.
        m_recordsBefore = m_input.records().size();
        if (link == nullptr ||
            !link->send(lumo::PeerChannel::inputReliable, QStringLiteral(R"({"type":"keyDown","key":"a"})"))) {
            std::fprintf(stderr, "the viewer's input channel is not open\n");
            co_return std::nullopt;
        }
        // The press must have reached the host before the path is cut, or there would be no held
        // key to release.
        if (!co_await lumo::bench::waitUntil([this] { return keyHeld(false); }, 5s)) {
            std::fprintf(stderr, "the key did not arrive\n");
            co_return std::nullopt;
        }
        const int lossBefore = m_lossToasts;
        const int backBefore = m_connectedToasts;
        if (!dropMediaOnLoopback(m_backend.port())) {
            std::fprintf(stderr, "tc could not silence the media path on loopback\n");
            // Called on failure too, in case part of the drop took hold.
            restoreLoopback();
            co_return std::nullopt;
        }
        const double start = nowMs();
        const bool released = co_await lumo::bench::waitUntil([this] { return keyHeld(true); }, 30s);
        death.releasedMs = released ? nowMs() - start : -1;
        // Waited for after the release but timed from the same start, so shownMs is never below
        // releasedMs: a loss shown at 4000 ms with the release seen at 4200 ms reads as about 4200
        // ms.
        const bool shown = co_await lumo::bench::waitUntil(
            [this] { return lumo::hostStatusText(m_host->status()) == QLatin1String("Baglanti kesildi."); }, 30s);
        death.shownMs = shown ? nowMs() - start : -1;
        // Dead for a while longer, as a real outage would be.
        co_await QCoro::sleepFor(3s);
        restoreLoopback();
        const double restored = nowMs();
        const bool back = co_await lumo::bench::waitUntil([this] { return m_host->peerConnected(); }, 60s);
        death.backMs = back ? nowMs() - restored : -1;
        // Late reports of the same event would show here.
        co_await QCoro::sleepFor(3s);
        // Differences, as the counters keep running from one death to the next.
        death.lossToasts = m_lossToasts - lossBefore;
        death.backToasts = m_connectedToasts - backBefore;
        std::printf("  death: released %.0f ms, loss shown %.0f ms, back %.0f ms, toasts %d lost / %d restored\n",
                    death.releasedMs, death.shownMs, death.backMs, death.lossToasts, death.backToasts);
        std::fflush(stdout);
        if (!released || !shown || !back) {
            co_return std::nullopt;
        }
        co_return death;
    }

    // The order matters, since members are destroyed from the last to the first: the viewer goes
    // before the host, the host before the prompts and capturer it was given, and the backend they
    // all talk to goes last.
    Options m_options;
    lumo::bench::SessionBackend m_backend;
    lumo::platform::RecordingUser32Input m_input; // outlives the host's injector
    std::shared_ptr<lumo::DesktopCapturer> m_capturer;
    std::unique_ptr<lumo::bench::AutoHostPrompts> m_prompts;
    std::unique_ptr<lumo::HostSession> m_host;
    std::unique_ptr<lumo::ViewerSession> m_viewer;
    // Used only with --viewer default: the link whose report interval has already been set.
    QPointer<lumo::PeerLink> m_tunedLink;
    QTimer m_viewerTick;
    QTimer m_hearing;
    // Number of input records at the start of the current death; keyHeld() ignores those before
    // it.
    std::size_t m_recordsBefore = 0;
    int m_lossToasts = 0;
    int m_connectedToasts = 0;
    int m_silences = 0;
    quint64 m_packetsHeard = 0;
    double m_lastHeardMs = 0;
    double m_longestSilenceMs = 0;
    // True only from resetCounts() to the first death.
    bool m_countSilence = false;
};

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QGuiApplication, whose constructor picks the platform plugin. A
    // platform set from outside is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Path watch benchmark (loopback only)"));
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Idle time."),
                                           QStringLiteral("seconds"), QStringLiteral("600"));
    const QCommandLineOption viewerOption(QStringLiteral("viewer"), QStringLiteral("ours or default."),
                                          QStringLiteral("kind"), QStringLiteral("ours"));
    const QCommandLineOption screenOption(QStringLiteral("screen"), QStringLiteral("still or changing."),
                                          QStringLiteral("kind"), QStringLiteral("still"));
    const QCommandLineOption deathsOption(QStringLiteral("deaths"), QStringLiteral("Path deaths after the idle time."),
                                          QStringLiteral("count"), QStringLiteral("0"));
    parser.addOptions({secondsOption, viewerOption, screenOption, deathsOption});
    parser.process(app);
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.*.debug=false\nlumo.*.info=false"));
    Options options;
    // Text that is not a number converts to 0 and is then raised to the minimum, so "--seconds
    // abc" idles for 1 s; 100000 is cut to a day, 86400 s. For --deaths the same text means no
    // deaths.
    options.seconds = std::clamp(parser.value(secondsOption).toInt(), 1, 24 * 3600);
    options.ourViewer = parser.value(viewerOption) != QLatin1String("default");
    options.changingScreen = parser.value(screenOption) == QLatin1String("changing");
    options.deaths = std::clamp(parser.value(deathsOption).toInt(), 0, 1000);
    // Declared after app, so its timers and sessions are destroyed while the application object
    // still exists. It also has to outlive the coroutine, which works on its members.
    PathWatchBench bench(options);
    return lumo::bench::runToExit([&bench] { return bench.run(); });
}
