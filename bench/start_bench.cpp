// Measures the start-up of a share on a real X display, host and viewer in this one process: from the
// host's consent and from "Paylas" in the source picker to the first picture on the viewer, split
// into stages (picker closed -> capture -> peer connection -> offer sent -> first frame decoded ->
// first frame painted). The picker is played twice: answered at once, and after a user who takes a
// while to choose, since the host may use that time. It prints figures; it never fails on them.
//
// Run it through scripts/bench.sh (optimised build, Xvfb 1920x1080x24 inside a private network
// namespace with only lo). It starts its own lumo-devserver on 127.0.0.1.

#include "bench_peers.h"
#include "bench_support.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/async.h"
#include "platform/capture/capture_backend.h"
#include "platform/input/user32_input.h"
#include "platform/token_vault/fake/fake_token_vault.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/host_prompts.h"
#include "remote/session/host_session.h"
#include "remote/session/input_injector.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/session_settings.h"
#include "remote/session/viewer_session.h"
#include "remote/viewer/video_surface.h"
#include "remote/viewer/viewer_session_view.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

constexpr auto kPoll = 1ms;

// The system's capture backend, noting when the capture of a chosen source is asked for (that
// call runs on a worker thread).
class TimingCaptureBackend final : public lumo::platform::CaptureBackend {
public:
    explicit TimingCaptureBackend(std::unique_ptr<lumo::platform::CaptureBackend> inner) : m_inner(std::move(inner)) { }

    std::vector<lumo::platform::CaptureTarget> listTargets(lumo::platform::CaptureKind kind) override
    {
        return m_inner->listTargets(kind);
    }
    lumo::platform::CaptureImage grabThumbnail(const lumo::platform::CaptureTarget &target, int maxWidth,
                                               int maxHeight) override
    {
        return m_inner->grabThumbnail(target, maxWidth, maxHeight);
    }
    std::vector<lumo::platform::CaptureImage> grabThumbnails(const std::vector<lumo::platform::CaptureTarget> &targets,
                                                             int maxWidth, int maxHeight) override
    {
        return m_inner->grabThumbnails(targets, maxWidth, maxHeight);
    }
    std::string captureLaunchLine(const lumo::platform::CaptureTarget &target) override
    {
        std::string line = m_inner->captureLaunchLine(target);
        m_captureAt.store(nowMs());
        return line;
    }

    [[nodiscard]] double captureAt() const { return m_captureAt.load(); }
    void arm() { m_captureAt.store(0); }

private:
    std::unique_ptr<lumo::platform::CaptureBackend> m_inner;
    std::atomic<double> m_captureAt{0};
};

// One share's moments, ms on the steady clock; 0 when it didn't happen.
struct Moments {
    double consent = 0;
    double pickerOpen = 0;
    double picked = 0; // "Paylas" pressed
    double capture = 0;
    double link = 0;
    double offer = 0;
    double connected = 0; // the host's ICE connected
    double decoded = 0;
    double painted = 0;
};

// The host's user, as the bench plays it: every viewer is let in, the picker lists the screens when
// it opens, and the first screen is chosen `chooseMs` after that.
class TimedHostPrompts final : public lumo::HostPrompts {
public:
    TimedHostPrompts(std::shared_ptr<lumo::DesktopCapturer> capturer, Moments &moments)
        : m_capturer(std::move(capturer)), m_moments(moments)
    {
    }

    QCoro::Task<std::optional<lumo::ConnectionRequestResult>> askConsent() override
    {
        m_moments.consent = nowMs();
        co_return lumo::ConnectionRequestResult{true, std::nullopt};
    }

    QCoro::Task<QPointer<lumo::CaptureSource>> pickSource(lumo::PickerCancel) override
    {
        const std::shared_ptr<lumo::DesktopCapturer> capturer = m_capturer;
        Moments &moments = m_moments;
        const int chooseMs = m_chooseMs;
        moments.pickerOpen = nowMs();
        const QList<lumo::CaptureSource *> sources = co_await capturer->getSources(lumo::CaptureSourceType::screen);
        const QPointer<lumo::CaptureSource> first(sources.value(0));
        const double chooseAt = moments.pickerOpen + chooseMs;
        if (nowMs() < chooseAt) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(chooseAt - nowMs())));
        }
        moments.picked = nowMs();
        co_return first;
    }

    void setChooseMs(int ms) { m_chooseMs = ms; }

private:
    std::shared_ptr<lumo::DesktopCapturer> m_capturer;
    Moments &m_moments;
    int m_chooseMs = 0;
};

struct Options {
    int runs = 8;
    int chooseMs = 1500;
};

class Bench final : public QObject {
public:
    Bench(Options options, std::shared_ptr<lumo::RemoteSessionApi> api) : m_options(options), m_api(std::move(api))
    {
        auto backend = std::make_unique<TimingCaptureBackend>(lumo::platform::createSystemCaptureBackend());
        m_captureBackend = backend.get();
        m_capturer = std::make_shared<lumo::DesktopCapturer>(std::move(backend));
        m_prompts = std::make_unique<TimedHostPrompts>(m_capturer, m_moments);
    }

    ~Bench() override
    {
        delete m_viewerWindow.data();
        if (m_host) {
            m_host->dispose();
        }
        m_host.reset();
    }

    QCoro::Task<int> run();

private:
    QCoro::Task<std::optional<Moments>> shareOnce(int chooseMs);
    void printStages(const char *title, const std::vector<Moments> &runs, bool fromPick) const;

    Options m_options;
    std::shared_ptr<lumo::RemoteSessionApi> m_api;
    TimingCaptureBackend *m_captureBackend = nullptr; // owned by the capturer
    std::shared_ptr<lumo::DesktopCapturer> m_capturer;
    // Outlives every host session's injector.
    std::unique_ptr<lumo::platform::User32Input> m_input = lumo::platform::createSystemUser32Input();
    Moments m_moments;
    std::unique_ptr<TimedHostPrompts> m_prompts;
    std::unique_ptr<lumo::HostSession> m_host;
    QPointer<QWidget> m_viewerWindow;
    QPointer<lumo::ViewerSessionView> m_view;
};

QCoro::Task<std::optional<Moments>> Bench::shareOnce(int chooseMs)
{
    QPointer<Bench> self(this);
    m_moments = Moments{};
    m_captureBackend->arm();
    m_prompts->setChooseMs(chooseMs);
    const lumo::HostServices services{m_api, m_capturer, std::make_shared<lumo::InputInjector>(*m_input)};
    m_host = std::make_unique<lumo::HostSession>(services, *m_prompts);
    lumo::HostSession *host = m_host.get();
    QObject::connect(host, &lumo::HostSession::linkAttached, this, [this] {
        if (m_moments.link == 0) {
            m_moments.link = nowMs();
        }
    });
    QObject::connect(host, &lumo::HostSession::stateChanged, this, [this, host] {
        if (m_moments.offer == 0 && host->statusText() == QStringLiteral("Karsi taraf bekleniyor...")) {
            m_moments.offer = nowMs();
        }
        if (m_moments.connected == 0 && host->peerConnected()) {
            m_moments.connected = nowMs();
        }
    });
    co_await m_host->start();
    if (!self || !m_host->code() || !m_host->password()) {
        std::fprintf(stderr, "the host got no session code\n");
        co_return std::nullopt;
    }

    lumo::SessionSettings settings =
        lumo::copySessionSettings(lumo::defaultSessionSettings(), [](lumo::SessionSettings &s) {
            s.targetFps = 30;
            s.resolutionScale = 1.0;
            s.adaptiveQuality = false;
            s.audioEnabled = false;
        });
    lumo::ViewerSessionParams params;
    params.id = QStringLiteral("bench-start");
    params.code = *m_host->code();
    params.password = *m_host->password();
    params.settings = settings;
    m_viewerWindow = new QWidget;
    m_viewerWindow->setWindowTitle(QStringLiteral("lumo-bench-start viewer"));
    m_view = new lumo::ViewerSessionView(lumo::ViewerServices{m_api, nullptr}, params, m_viewerWindow);
    m_viewerWindow->setGeometry(960, 540, 960, 540);
    m_view->setGeometry(0, 0, 960, 540);
    m_viewerWindow->show();
    QObject::connect(m_view->videoSurface(), &lumo::VideoSurface::framePainted, this, [this] {
        if (m_moments.painted == 0) {
            m_moments.painted = nowMs();
        }
    });
    QObject::connect(m_view->session(), &lumo::ViewerSession::remoteTrackChanged, this,
                     [this](lumo::rtc::RemoteVideoTrack *track) {
                         if (track == nullptr) {
                             return;
                         }
                         QObject::connect(track, &lumo::rtc::RemoteVideoTrack::frameReady, this, [this] {
                             if (m_moments.decoded == 0) {
                                 m_moments.decoded = nowMs();
                             }
                         });
                     });
    const std::function<bool()> painted = [this] {
        return m_moments.painted != 0 || !m_view || m_view->session()->failed();
    };
    const bool shown = co_await waitUntil(painted, 30s, kPoll);
    if (!self) {
        co_return std::nullopt;
    }
    std::optional<Moments> result;
    if (shown && m_moments.painted != 0) {
        result = m_moments;
        result->capture = m_captureBackend->captureAt();
    } else {
        std::fprintf(stderr, "no picture: %s\n", m_view ? qPrintable(m_view->session()->statusText()) : "view gone");
    }
    delete m_viewerWindow.data();
    co_await m_host->stop();
    if (!self) {
        co_return std::nullopt;
    }
    m_host->dispose();
    m_host.reset();
    // Let the closed connections' pipelines go before the next share.
    co_await QCoro::sleepFor(500ms);
    co_return result;
}

void Bench::printStages(const char *title, const std::vector<Moments> &runs, bool fromPick) const
{
    std::printf("\n%s (%zu runs; p50 / min / max ms)\n", title, runs.size());
    const auto row = [&runs](const char *name, const std::function<double(const Moments &)> &stage) {
        std::vector<double> values;
        for (const Moments &m : runs) {
            values.push_back(stage(m));
        }
        const Percentiles p = percentiles(values);
        const double low = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
        std::printf("  %-44s %8.1f %8.1f %8.1f\n", name, p.p50, low, p.max);
    };
    // Stages that happened before the pick (work done while the user chose) count as 0 after it.
    const auto after = [](double from, double to) { return std::max(0.0, to - from); };
    row("picker closed -> capture asked for", [&](const Moments &m) { return after(m.picked, m.capture); });
    row("capture -> peer connection ready",
        [&](const Moments &m) { return after(std::max(m.picked, m.capture), m.link); });
    row("peer connection / capture -> offer sent", [&](const Moments &m) {
        return after(std::max({m.picked, m.capture, m.link}), m.offer);
    });
    row("offer sent -> ICE connected on the host", [&](const Moments &m) { return after(m.offer, m.connected); });
    row("ICE connected -> first frame decoded", [&](const Moments &m) { return after(m.connected, m.decoded); });
    row("first frame decoded -> painted", [&](const Moments &m) { return after(m.decoded, m.painted); });
    row("picker closed (Paylas) -> first picture painted", [&](const Moments &m) { return m.painted - m.picked; });
    if (!fromPick) {
        row("consent -> picker open", [&](const Moments &m) { return m.pickerOpen - m.consent; });
        row("consent -> first picture painted", [&](const Moments &m) { return m.painted - m.consent; });
    }
}

QCoro::Task<int> Bench::run()
{
    QPointer<Bench> self(this);
    std::printf("Machine: %d cores (figures taken as the machine is loaded at the time)\n",
                QThread::idealThreadCount());
    // The process's first share pays for loading plugins and first use: shown on its own.
    std::printf("First share of the process...\n");
    std::fflush(stdout);
    std::vector<Moments> first;
    if (const std::optional<Moments> m = co_await shareOnce(0)) {
        first.push_back(*m);
    }
    if (!self) {
        co_return 1;
    }
    std::vector<Moments> atOnce;
    std::vector<Moments> chosen;
    for (int i = 0; i < m_options.runs; ++i) {
        std::printf("Run %d/%d...\n", i + 1, m_options.runs);
        std::fflush(stdout);
        if (const std::optional<Moments> m = co_await shareOnce(0)) {
            atOnce.push_back(*m);
        }
        if (!self) {
            co_return 1;
        }
        if (const std::optional<Moments> m = co_await shareOnce(m_options.chooseMs)) {
            chosen.push_back(*m);
        }
        if (!self) {
            co_return 1;
        }
    }
    printStages("The process's first share, picker answered at once", first, false);
    printStages("Picker answered at once (consent click -> first picture; goal <= 900 ms)", atOnce, false);
    char title[160];
    std::snprintf(title, sizeof title, "The user chooses for %d ms (Paylas -> first picture; goal <= 500 ms)",
                  m_options.chooseMs);
    printStages(title, chosen, true);
    std::printf("\nMoments: consent = the consent question answered; picker closed = the picker's answer;\n"
                "capture = the capture of the chosen source asked of the platform; peer connection = the\n"
                "share's peer link made; offer sent = the host's status \"Karsi taraf bekleniyor...\"; ICE\n"
                "connected = the host's peer reported connected;\n"
                "decoded / painted = the viewer's first decoded frame / first paint of a frame. A stage\n"
                "done before the picker closed counts as 0.\n");
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    // Every share closes its viewer window; the bench goes on.
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Share start-up benchmark on an X display (host and viewer in one process, loopback only)"));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Shares per picker mode (>= 1)."),
                                        QStringLiteral("count"), QStringLiteral("8"));
    const QCommandLineOption chooseOption(QStringLiteral("choose-ms"),
                                          QStringLiteral("How long the slow user takes in the picker."),
                                          QStringLiteral("ms"), QStringLiteral("1500"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Show the application's log."));
    parser.addOptions({runsOption, chooseOption, verboseOption});
    parser.process(app);
    if (!parser.isSet(verboseOption)) {
        QLoggingCategory::setFilterRules(
            QStringLiteral("lumo.*.debug=false\nlumo.*.info=false\nlumo.core.toast.warning=false"));
    }
    Options options;
    options.runs = std::clamp(parser.value(runsOption).toInt(), 1, 1000);
    options.chooseMs = std::clamp(parser.value(chooseOption).toInt(), 0, 60000);

    SessionBackend backend;
    if (!backend.start(parser.isSet(verboseOption))) {
        return 1;
    }
    Bench bench(options, backend.api());
    return runToExit([&bench] { return bench.run(); });
}
