// Measures how long a live viewer session is without a picture when it moves between windows: from
// "Ayri Pencereye Tas" to the first picture painted in the new window (a child process of this
// program, started the way the application starts one), and from "Ana pencereye geri al" to the
// first picture painted back in the main window's tab. The host shares this X display from this
// process and admits the viewer once; both moves resume without a new consent. It prints figures
// next to their goals; it never fails on them.
//
// Run it through scripts/bench.sh (LUMO_BENCH=detach): Xvfb inside a private network namespace with
// only lo. It starts its own lumo-devserver on 127.0.0.1.

#include "core/preferences.h"
#include "bench_peers.h"
#include "bench_support.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/async.h"
#include "platform/capture/capture_backend.h"
#include "platform/input/user32_input.h"
#include "platform/token_vault/fake/fake_token_vault.h"
#include "remote/session/host_session.h"
#include "remote/session/input_injector.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/session/viewer_session.h"
#include "remote/viewer/video_surface.h"
#include "remote/viewer/viewer_session_view.h"
#include "remote/workspace/detached_viewer_window.h"
#include "remote/workspace/detached_window_launch.h"
#include "remote/workspace/viewer_window_bridge.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

// What the parent hands its child windows besides what the application itself passes.
constexpr char kReportVariable[] = "LUMO_BENCH_DETACH_REPORT";
constexpr char kBaseUrlVariable[] = "LUMO_BENCH_DETACH_BASE_URL";
// How long the window shows its picture before it hands the session back.
constexpr auto kDwell = 1500ms;

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void appendReport(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (file.open(QIODevice::Append)) {
        file.write(line + '\n');
    }
}

// The last "<what> <ms>" line of the report, if any.
std::optional<qint64> reported(const QString &path, const QByteArray &what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::optional<qint64> found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(what + ' ')) {
            found = line.mid(what.size() + 1).toLongLong();
        }
    }
    return found;
}

std::shared_ptr<lumo::RemoteSessionApi> sessionApi(QNetworkAccessManager &network, const QString &baseUrl)
{
    std::shared_ptr<lumo::ApiClient> client = lumo::createApiClient(network, nullptr, baseUrl);
    return std::shared_ptr<lumo::RemoteSessionApi>(lumo::createRemoteSessionApi(*client).release(),
                                                   [client](lumo::RemoteSessionApi *api) { delete api; });
}

// ---- The child: one detached window, as the application runs it ------------------------------
int runWindow(QApplication &app)
{
    const QString report = qEnvironmentVariable(kReportVariable);
    appendReport(report, "started " + QByteArray::number(wallMs()));
    QNetworkAccessManager network;
    const std::shared_ptr<lumo::RemoteSessionApi> api = sessionApi(network, qEnvironmentVariable(kBaseUrlVariable));
    QWidget window;
    return runToExit([&]() -> QCoro::Task<int> {
        const QStringList arguments = app.arguments();
        const std::optional<lumo::DetachedWindowLaunch> launch = co_await lumo::readDetachedWindowLaunch(arguments);
        if (!launch) {
            co_return 1;
        }
        appendReport(report, "launched " + QByteArray::number(wallMs()));
        auto *page = new lumo::DetachedViewerWindow(
            *launch, lumo::ViewerServices{api, std::make_shared<lumo::ViewerCommandBus>()}, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.setGeometry(960, 0, 960, 540);
        window.show();
        QPointer<lumo::DetachedViewerWindow> guard(page);
        const std::function<bool()> painted = [guard] {
            return guard && guard->sessionView() && guard->sessionView()->videoSurface()->framesPainted() > 0;
        };
        if (!co_await waitUntil(painted, 60s, 1ms)) {
            co_return 1;
        }
        appendReport(report, "picture " + QByteArray::number(wallMs()));
        co_await QCoro::sleepFor(kDwell);
        if (!guard) {
            co_return 1;
        }
        appendReport(report, "return " + QByteArray::number(wallMs()));
        guard->backToMainWindow();
        const std::function<bool()> closed = [&window] { return !window.isVisible(); };
        co_return co_await waitUntil(closed, 30s, 5ms) ? 0 : 1;
    });
}

// ---- The parent: host, the main window's tab and its bridge -------------------------------------
struct Round {
    double processStartMs = 0; // press -> the child's main() (the toolkit not up yet)
    double launchReadMs = 0; // press -> the payload read over the bridge
    double toWindowMs = 0;
    double backToTabMs = 0;
};

class Bench final : public QObject {
public:
    Bench(std::shared_ptr<lumo::RemoteSessionApi> api, QString report, int rounds)
        : m_api(std::move(api)), m_report(std::move(report)), m_rounds(rounds)
    {
        m_bridge.addReturnReceiver(this, [this](const lumo::DetachedSessionHandoff &handoff) {
            openTab(handoff);
            return lumo::ViewerWindowBridge::ReturnOutcome::accepted;
        });
    }

    ~Bench() override
    {
        delete m_tabWindow.data();
        if (m_host) {
            m_host->dispose();
        }
    }

    QCoro::Task<int> run();

private:
    void openTab(const lumo::DetachedSessionHandoff &handoff)
    {
        delete m_tabWindow.data();
        lumo::ViewerSessionParams params;
        params.id = handoff.id;
        params.code = handoff.code;
        params.password = handoff.password;
        params.resumed = !handoff.resumeToken.isEmpty();
        params.resumeToken = handoff.resumeToken;
        m_tabWindow = new QWidget;
        m_tab = new lumo::ViewerSessionView(lumo::viewerSessionFactory(lumo::ViewerServices{m_api, nullptr}), params,
                                            m_tabWindow);
        m_tabWindow->setGeometry(0, 540, 960, 540);
        m_tab->setGeometry(0, 0, 960, 540);
        m_tabWindow->show();
    }

    [[nodiscard]] bool tabPainted() const { return m_tab && m_tab->videoSurface()->framesPainted() > 0; }

    std::shared_ptr<lumo::RemoteSessionApi> m_api;
    QString m_report;
    int m_rounds = 3;
    std::shared_ptr<lumo::DesktopCapturer> m_capturer =
        std::make_shared<lumo::DesktopCapturer>(lumo::platform::createSystemCaptureBackend());
    AutoHostPrompts m_prompts{m_capturer};
    std::unique_ptr<lumo::HostSession> m_host;
    lumo::ViewerWindowBridge m_bridge;
    QPointer<QWidget> m_tabWindow;
    QPointer<lumo::ViewerSessionView> m_tab;
};

QCoro::Task<int> Bench::run()
{
    QPointer<Bench> self(this);
    const lumo::HostServices services{
        m_api, m_capturer, std::make_shared<lumo::InputInjector>(&lumo::platform::createSystemUser32Input),
        {},    {},         lumo::Preferences::openDefault()};
    m_host = std::make_unique<lumo::HostSession>(services, m_prompts);
    co_await m_host->start();
    if (!self || !m_host->code() || !m_host->password()) {
        std::fprintf(stderr, "the host got no session code\n");
        co_return 1;
    }
    std::printf("Connecting the first tab...\n");
    std::fflush(stdout);
    openTab({QStringLiteral("bench-tab"), *m_host->code(), *m_host->password(), {}});
    const std::function<bool()> painted = [this] { return tabPainted(); };
    if (!co_await waitUntil(painted, 60s, 1ms) || !self) {
        std::fprintf(stderr, "the tab did not get the picture\n");
        co_return 1;
    }
    co_await QCoro::sleepFor(1s);

    std::vector<Round> rounds;
    for (int i = 0; i < m_rounds && self; ++i) {
        QFile::remove(m_report);
        const lumo::DetachedSessionHandoff handoff{m_tab->params().id, m_tab->params().code, m_tab->params().password,
                                                   m_tab->session()->resumeToken()};
        const qint64 pressed = wallMs();
        const bool opened = co_await m_bridge.openWindow(handoff);
        if (!self || !opened) {
            std::fprintf(stderr, "the window did not open\n");
            co_return 1;
        }
        // The tab closes once the window took its session, as the workspace does.
        delete m_tabWindow.data();
        const QString report = m_report;
        const std::function<bool()> windowShowed = [report] { return reported(report, "return").has_value(); };
        if (!co_await waitUntil(windowShowed, 60s, 5ms) || !self) {
            std::fprintf(stderr, "the window did not show the picture\n");
            co_return 1;
        }
        if (!co_await waitUntil(painted, 60s, 1ms) || !self) {
            std::fprintf(stderr, "the tab did not get the picture back\n");
            co_return 1;
        }
        const qint64 back = wallMs();
        Round round;
        round.processStartMs = double(reported(m_report, "started").value_or(pressed) - pressed);
        round.launchReadMs = double(reported(m_report, "launched").value_or(pressed) - pressed);
        round.toWindowMs = double(reported(m_report, "picture").value_or(pressed) - pressed);
        round.backToTabMs = double(back - reported(m_report, "return").value_or(back));
        rounds.push_back(round);
        std::printf("  round %d: to the window %.0f ms (process up %.0f, payload read %.0f), back to the tab %.0f ms\n",
                    i + 1, round.toWindowMs, round.processStartMs, round.launchReadMs, round.backToTabMs);
        std::fflush(stdout);
        co_await QCoro::sleepFor(1s);
    }
    std::vector<double> toWindow;
    std::vector<double> back;
    for (const Round &round : rounds) {
        toWindow.push_back(round.toWindowMs);
        back.push_back(round.backToTabMs);
    }
    const Percentiles a = percentiles(toWindow);
    const Percentiles b = percentiles(back);
    std::printf("\n%-52s %-28s %s\n", "figure", "measured", "goal");
    std::printf("%-52s p50 %6.0f ms, max %6.0f ms   <= 1500 ms\n", "\"Ayri Pencereye Tas\" -> picture in the window",
                a.p50, a.max);
    std::printf("%-52s p50 %6.0f ms, max %6.0f ms   <= 1500 ms\n", "\"Ana pencereye geri al\" -> picture in the tab",
                b.p50, b.max);
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool isWindow = argc > 1 && qstrcmp(argv[1], "multi_window") == 0;
    // A private config folder, before anything opens the preferences; a window shares its parent's.
    QTemporaryDir config;
    if (!isWindow) {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    // LUMO_BENCH_DETACH_VERBOSE=1 shows the application's log of both processes.
    if (qEnvironmentVariableIsEmpty("LUMO_BENCH_DETACH_VERBOSE")) {
        QLoggingCategory::setFilterRules(QStringLiteral("lumo.*.debug=false\nlumo.*.info=false\nlumo.*.warning=false"));
    }
    if (isWindow) {
        return runWindow(app);
    }

    // The tab's window goes while the session is in the detached one: that isn't the end.
    app.setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Time without a picture while a session moves into a window of its own and back"));
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Moves out and back (1..50)."),
                                          QStringLiteral("count"), QStringLiteral("5"));
    parser.addOption(roundsOption);
    parser.process(app);

    Backend backend;
    const std::optional<QString> baseUrl = backend.start(false);
    if (!baseUrl) {
        std::fprintf(stderr, "cannot start %s\n", LUMO_DEVSERVER_PATH);
        return 1;
    }
    const QString report = config.path() + QStringLiteral("/detach-report.txt");
    qputenv(kReportVariable, report.toUtf8());
    qputenv(kBaseUrlVariable, baseUrl->toUtf8());
    QNetworkAccessManager network;
    Bench bench(sessionApi(network, *baseUrl), report, std::clamp(parser.value(roundsOption).toInt(), 1, 50));
    std::printf("Machine: loaded when shared; figures are wall-clock across two processes.\n");
    return runToExit([&bench] { return bench.run(); });
}
