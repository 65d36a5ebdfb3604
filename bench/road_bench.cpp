// Measures a whole viewer session on a real X display, host and viewer in this one process: screen
// change -> painted on the viewer (real X11 capture, WebRTC over loopback, decode, paint), viewer
// input -> injected through XTest on the host, and the CPU both sides use while streaming 1080p30.
// It prints figures next to their goals; it never fails on them.
//
// Run it through scripts/bench.sh (optimised build, Xvfb 1920x1080x24 inside a private network
// namespace with only lo). It starts its own lumo-devserver on 127.0.0.1.

#include "bench_support.h"
#include "bench_peers.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/async.h"
#include "platform/capture/capture_backend.h"
#include "platform/input/user32_input.h"
#include "platform/token_vault/fake/fake_token_vault.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/input_injector.h"
#include "remote/session/host_prompts.h"
#include "remote/session/host_session.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/session_settings.h"
#include "remote/session/viewer_session.h"
#include "remote/viewer/video_surface.h"
#include "remote/viewer/viewer_session_view.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// Xlib names that clash with Qt's event types.
#undef KeyPress
#undef KeyRelease

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

// Short, so a measurement loop moves on as soon as what it waits for has happened.
constexpr auto kPoll = 1ms;

// ---- The marker: a plain X window on its own connection, so Qt's painting never delays it ------
class MarkerWindow final {
public:
    static constexpr int kX = 100;
    static constexpr int kY = 100;
    static constexpr int kSize = 200;
    // Far apart in every channel, so compression can't turn one into the other.
    static constexpr QRgb kColours[] = {qRgb(230, 30, 30), qRgb(30, 30, 230), qRgb(30, 200, 30), qRgb(240, 240, 40)};
    static constexpr int kColourCount = int(std::size(kColours));

    MarkerWindow() : m_display(XOpenDisplay(nullptr))
    {
        if (m_display == nullptr) {
            return;
        }
        const int screen = DefaultScreen(m_display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = pixelOf(kColours[0]);
        m_window = XCreateWindow(m_display, RootWindow(m_display, screen), kX, kY, kSize, kSize, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        setColour(0);
    }
    ~MarkerWindow()
    {
        if (m_display != nullptr) {
            XFreeGC(m_display, m_gc);
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    MarkerWindow(const MarkerWindow &) = delete;
    MarkerWindow &operator=(const MarkerWindow &) = delete;

    [[nodiscard]] bool isOpen() const { return m_display != nullptr; }
    [[nodiscard]] int colour() const { return m_colour; }
    [[nodiscard]] QSize screenSize() const
    {
        if (m_display == nullptr) {
            return {};
        }
        const int screen = DefaultScreen(m_display);
        return {DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
    }

    // Paints the whole window in colour `index` and waits until the server has done it.
    void setColour(int index)
    {
        m_colour = index % kColourCount;
        const unsigned long pixel = pixelOf(kColours[m_colour]);
        XSetWindowBackground(m_display, m_window, pixel); // exposures repaint the same colour
        XSetForeground(m_display, m_gc, pixel);
        XRaiseWindow(m_display, m_window);
        XFillRectangle(m_display, m_window, m_gc, 0, 0, kSize, kSize);
        XSync(m_display, False);
    }

private:
    // 24-bit TrueColor, as Xvfb -screen 0 WxHx24 gives.
    static unsigned long pixelOf(QRgb colour)
    {
        return (unsigned long)(qRed(colour)) << 16 | (unsigned long)(qGreen(colour)) << 8 |
               (unsigned long)qBlue(colour);
    }

    Display *m_display = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    int m_colour = 0;
};

// The marker colour nearest to what a frame shows at (x, y), averaged over a small patch; -1 when
// nothing is close (the frame is elsewhere, or mid-change).
int markerColourIn(const QImage &frame, QPoint centre)
{
    if (frame.isNull() || centre.x() < 4 || centre.y() < 4 || centre.x() + 4 >= frame.width() ||
        centre.y() + 4 >= frame.height()) {
        return -1;
    }
    int r = 0;
    int g = 0;
    int b = 0;
    int n = 0;
    for (int dy = -4; dy <= 4; dy += 2) {
        for (int dx = -4; dx <= 4; dx += 2) {
            const QRgb pixel = frame.pixel(centre.x() + dx, centre.y() + dy);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
            ++n;
        }
    }
    r /= n;
    g /= n;
    b /= n;
    int best = -1;
    int bestDistance = 60 * 60 * 3; // beyond this it is no marker colour
    for (int i = 0; i < MarkerWindow::kColourCount; ++i) {
        const QRgb c = MarkerWindow::kColours[i];
        const int distance =
            (r - qRed(c)) * (r - qRed(c)) + (g - qGreen(c)) * (g - qGreen(c)) + (b - qBlue(c)) * (b - qBlue(c));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// ---- Injection timing: forwards every call to the real X11 backend, stamping SendInput ---------
class TimingUser32Input final : public lumo::platform::User32Input {
public:
    explicit TimingUser32Input(std::unique_ptr<User32Input> real) : m_real(std::move(real)) { }

    std::uint32_t SendInput(std::uint32_t count, lumo::platform::InputRecord *inputs, int size) override
    {
        if (!m_firstSendAt) {
            m_firstSendAt = nowMs();
        }
        ++m_sendCalls;
        return m_real->SendInput(count, inputs, size);
    }
    std::uint32_t MapVirtualKeyW(std::uint32_t code, std::uint32_t mapType) override
    {
        return m_real->MapVirtualKeyW(code, mapType);
    }
    int GetSystemMetrics(int index) override { return m_real->GetSystemMetrics(index); }
    int ShowCursor(bool show) override { return m_real->ShowCursor(show); }

    // The first SendInput since the last arm(), if any.
    [[nodiscard]] std::optional<double> firstSendAt() const { return m_firstSendAt; }
    void arm() { m_firstSendAt.reset(); }
    [[nodiscard]] qint64 sendCalls() const { return m_sendCalls; }

private:
    std::unique_ptr<User32Input> m_real;
    std::optional<double> m_firstSendAt;
    qint64 m_sendCalls = 0;
};

// ---- The dev backend, a child process on a free loopback port ----------------------------------
// ---- The measurements -----------------------------------------------------------------------------
struct Options {
    int paintSamples = 100;
    int inputSamples = 200;
    int cpuSeconds = 10;
};

struct Results {
    Percentiles paint;
    int paintMissed = 0;
    Percentiles input;
    int inputMissed = 0;
    double cores = 0;
    double cpuWindowS = 0;
    double paintedFps = 0;
    double decodedFps = 0;
    QSize frameSize;
    QString codec;
    int hostTargetFps = 0;
};

class Bench final : public QObject {
public:
    Bench(Options options, std::shared_ptr<lumo::RemoteSessionApi> api) : m_options(options), m_api(std::move(api)) { }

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
    QCoro::Task<bool> connectSession();
    QCoro::Task<> measurePaint(Results &results);
    QCoro::Task<> measureInput(Results &results);
    QCoro::Task<> measureCpu(Results &results);
    void onFramePainted();
    [[nodiscard]] QPoint markerCentreIn(QSize frame) const;
    void printReport(const Results &results) const;

    Options m_options;
    std::shared_ptr<lumo::RemoteSessionApi> m_api;
    MarkerWindow m_marker;
    TimingUser32Input m_input{lumo::platform::createSystemUser32Input()};
    // The host side on this machine's screen, its input timed on the way to XTest.
    std::shared_ptr<lumo::DesktopCapturer> m_capturer =
        std::make_shared<lumo::DesktopCapturer>(lumo::platform::createSystemCaptureBackend());
    AutoHostPrompts m_hostPrompts{m_capturer};
    std::unique_ptr<lumo::HostSession> m_host;
    QPointer<QWidget> m_viewerWindow;
    QPointer<lumo::ViewerSessionView> m_view;

    // The colour being waited for and when it was painted on the marker.
    int m_awaitedColour = -1;
    double m_changedAt = 0;
    std::optional<double> m_seenAt;
    qint64 m_paints = 0;
};

QPoint Bench::markerCentreIn(QSize frame) const
{
    const QSize screen = m_marker.screenSize();
    if (screen.isEmpty()) {
        return {};
    }
    const double cx = MarkerWindow::kX + MarkerWindow::kSize / 2.0;
    const double cy = MarkerWindow::kY + MarkerWindow::kSize / 2.0;
    return {int(cx * frame.width() / screen.width()), int(cy * frame.height() / screen.height())};
}

void Bench::onFramePainted()
{
    ++m_paints;
    if (m_awaitedColour < 0 || m_seenAt || !m_view || !m_view->session()->remoteTrack()) {
        return;
    }
    const QImage frame = m_view->session()->remoteTrack()->latestFrame();
    if (markerColourIn(frame, markerCentreIn(frame.size())) == m_awaitedColour) {
        m_seenAt = nowMs();
    }
}

QCoro::Task<bool> Bench::connectSession()
{
    QPointer<Bench> self(this);
    // The host: no page, automatic consent, the first (whole) screen.
    const lumo::HostServices services{m_api, m_capturer, std::make_shared<lumo::InputInjector>(m_input)};
    m_host = std::make_unique<lumo::HostSession>(services, m_hostPrompts);
    co_await m_host->start();
    if (!self || !m_host->code() || !m_host->password()) {
        std::fprintf(stderr, "the host got no session code\n");
        co_return false;
    }

    // The viewer: a 960x540 window at the bottom right, clear of the marker.
    lumo::SessionSettings settings =
        lumo::copySessionSettings(lumo::defaultSessionSettings(), [](lumo::SessionSettings &s) {
            s.targetFps = 30;
            s.resolutionScale = 1.0;
            s.adaptiveQuality = false;
            s.audioEnabled = false;
        });
    lumo::ViewerSessionParams params;
    params.id = QStringLiteral("bench-tab");
    params.code = *m_host->code();
    params.password = *m_host->password();
    params.settings = settings;
    m_viewerWindow = new QWidget;
    m_viewerWindow->setWindowTitle(QStringLiteral("lumo-bench-road viewer"));
    m_view = new lumo::ViewerSessionView(lumo::ViewerServices{m_api, nullptr}, params, m_viewerWindow);
    m_viewerWindow->setGeometry(960, 540, 960, 540);
    m_view->setGeometry(0, 0, 960, 540);
    m_viewerWindow->show();
    QObject::connect(m_view->videoSurface(), &lumo::VideoSurface::framePainted, this, &Bench::onFramePainted);

    const std::function<bool()> streamingStarted = [this] {
        return m_view && (m_view->session()->failed() ||
                          (m_view->session()->connected() && m_view->session()->remoteTrack() && m_paints > 5));
    };
    const bool streaming = co_await waitUntil(streamingStarted, 60s, kPoll);
    if (!self || !m_view || !streaming || m_view->session()->failed()) {
        std::fprintf(stderr, "the viewer did not get the picture: %s\n",
                     m_view ? qPrintable(m_view->session()->statusText()) : "view gone");
        co_return false;
    }
    // The input channels open with the picture or just after it.
    const std::function<bool()> reliableOpen = [this] { return m_view && m_view->session()->reliableChannel(); };
    const bool open = co_await waitUntil(reliableOpen, 20s, kPoll);
    co_return self &&open;
}

QCoro::Task<> Bench::measurePaint(Results &results)
{
    QPointer<Bench> self(this);
    std::vector<double> samples;
    for (int i = 0; i < m_options.paintSamples; ++i) {
        // A few hundred ms apart, at a random phase against the capture clock.
        const auto pause = std::chrono::milliseconds(200 + QRandomGenerator::global()->bounded(200));
        co_await QCoro::sleepFor(pause);
        if (!self || !m_view) {
            co_return;
        }
        m_seenAt.reset();
        const int next = (m_marker.colour() + 1) % MarkerWindow::kColourCount;
        m_marker.setColour(next);
        m_changedAt = nowMs();
        m_awaitedColour = next;
        const std::function<bool()> markerSeen = [this] { return m_seenAt.has_value(); };
        const bool seen = co_await waitUntil(markerSeen, 2s, kPoll);
        if (!self) {
            co_return;
        }
        m_awaitedColour = -1;
        if (seen) {
            samples.push_back(*m_seenAt - m_changedAt);
        } else {
            ++results.paintMissed;
        }
    }
    results.paint = percentiles(std::move(samples));
}

QCoro::Task<> Bench::measureInput(Results &results)
{
    QPointer<Bench> self(this);
    std::vector<double> samples;
    // Left Shift as the xcb platform reports it: harmless on the host's display.
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, XK_Shift_L, 0);
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50, XK_Shift_L, 0);
    for (int i = 0; i < m_options.inputSamples; ++i) {
        const auto pause = std::chrono::milliseconds(20 + QRandomGenerator::global()->bounded(30));
        co_await QCoro::sleepFor(pause);
        if (!self || !m_view) {
            co_return;
        }
        m_input.arm();
        const double sentAt = nowMs();
        m_view->inputCapture().onKeyEvent(i % 2 == 0 ? press : release);
        const std::function<bool()> inputReached = [this] { return m_input.firstSendAt().has_value(); };
        const bool reached = co_await waitUntil(inputReached, 1s, kPoll);
        if (!self) {
            co_return;
        }
        if (reached) {
            samples.push_back(*m_input.firstSendAt() - sentAt);
        } else {
            ++results.inputMissed;
        }
    }
    if (m_view && m_options.inputSamples % 2 == 1) {
        m_view->inputCapture().onKeyEvent(release);
    }
    results.input = percentiles(std::move(samples));
}

QCoro::Task<> Bench::measureCpu(Results &results)
{
    QPointer<Bench> self(this);
    // The marker changes about every frame, so the capture always has something new to send.
    QTimer changer;
    changer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&changer, &QTimer::timeout, this,
                     [this] { m_marker.setColour((m_marker.colour() + 1) % MarkerWindow::kColourCount); });
    changer.start(33);
    co_await QCoro::sleepFor(1s); // settle
    if (!self || !m_view || !m_view->session()->remoteTrack()) {
        co_return;
    }
    const qint64 paintsStart = m_paints;
    const qint64 decodedStart = m_view->session()->remoteTrack()->framesDecoded();
    const double cpuStart = processCpuMs();
    const double wallStart = nowMs();
    co_await QCoro::sleepFor(std::chrono::seconds(m_options.cpuSeconds));
    if (!self || !m_view || !m_view->session()->remoteTrack()) {
        co_return;
    }
    const double wall = nowMs() - wallStart;
    results.cores = (processCpuMs() - cpuStart) / wall;
    results.cpuWindowS = wall / 1e3;
    results.paintedFps = double(m_paints - paintsStart) * 1e3 / wall;
    results.decodedFps = double(m_view->session()->remoteTrack()->framesDecoded() - decodedStart) * 1e3 / wall;
    changer.stop();
}

void printRow(const char *what, const QString &figure, const char *goal)
{
    std::printf("  %-50s %-48s %s\n", what, qPrintable(figure), goal);
}

QString msRow(const Percentiles &p, int missed)
{
    return QStringLiteral("p50 %1  p95 %2  max %3 ms (n=%4, missed %5)")
        .arg(p.p50, 0, 'f', 1)
        .arg(p.p95, 0, 'f', 1)
        .arg(p.max, 0, 'f', 1)
        .arg(p.count)
        .arg(missed);
}

void Bench::printReport(const Results &results) const
{
    std::printf("\nViewer session on X display %s (host and viewer in this one process)\n",
                qPrintable(qEnvironmentVariable("DISPLAY")));
    std::printf("  screen %dx%d, decoded frames %dx%d, codec %s, host targetFps %d\n\n", m_marker.screenSize().width(),
                m_marker.screenSize().height(), results.frameSize.width(), results.frameSize.height(),
                qPrintable(results.codec), results.hostTargetFps);
    std::printf("  %-50s %-48s %s\n", "measure", "figure", "goal");
    printRow("screen change -> first viewer paint showing it", msRow(results.paint, results.paintMissed),
             "p50 <= 40 ms");
    printRow("viewer key event -> host SendInput (XTest)", msRow(results.input, results.inputMissed), "p50 <= 5 ms");
    printRow("CPU, host + viewer together (cores)",
             QStringLiteral("%1 (over %2 s)").arg(results.cores, 0, 'f', 2).arg(results.cpuWindowS, 0, 'f', 1),
             "<= 1.5 cores");
    printRow("frames decoded / painted per second meanwhile",
             QStringLiteral("%1 / %2").arg(results.decodedFps, 0, 'f', 1).arg(results.paintedFps, 0, 'f', 1), "");
    std::printf("\nScreen -> paint: the marker window is repainted and XSync'ed at t0; t1 is the first framePainted\n"
                "whose decoded frame shows the new colour at the marker's centre. It covers ximagesrc capture,\n"
                "encode, RTP/SRTP over loopback, jitter buffer, decode and the viewer's paint.\n"
                "Input: ViewerInputCapture::onKeyEvent (Left Shift) at t0; t1 is the injector's first SendInput to\n"
                "the real X11 backend (\"inputReliable\" data channel in between).\n"
                "CPU is getrusage(RUSAGE_SELF) user+sys over the window divided by wall time: the SUM of both\n"
                "sides (capture, encode, decode, paint, signaling), the marker changing every 33 ms.\n");
    std::fflush(stdout);
}

QCoro::Task<int> Bench::run()
{
    QPointer<Bench> self(this);
    if (!m_marker.isOpen()) {
        std::fprintf(stderr, "no X display (DISPLAY=%s); run it through scripts/bench.sh\n",
                     qPrintable(qEnvironmentVariable("DISPLAY")));
        co_return 1;
    }
    std::printf("Connecting host and viewer...\n");
    std::fflush(stdout);
    if (!co_await connectSession() || !self) {
        co_return 1;
    }
    // Let the first keyframes and the settings exchange pass.
    co_await QCoro::sleepFor(2s);
    if (!self || !m_view) {
        co_return 1;
    }

    Results results;
    std::printf("Measuring screen change -> viewer paint (%d samples)...\n", m_options.paintSamples);
    std::fflush(stdout);
    co_await measurePaint(results);
    if (!self) {
        co_return 1;
    }
    std::printf("Measuring viewer input -> host injection (%d samples)...\n", m_options.inputSamples);
    std::fflush(stdout);
    co_await measureInput(results);
    if (!self) {
        co_return 1;
    }
    std::printf("Measuring CPU over %d s of streaming...\n", m_options.cpuSeconds);
    std::fflush(stdout);
    co_await measureCpu(results);
    if (!self || !m_view) {
        co_return 1;
    }
    if (lumo::rtc::RemoteVideoTrack *track = m_view->session()->remoteTrack()) {
        results.frameSize = track->frameSize();
        results.codec = track->codecName();
    }
    results.hostTargetFps = m_host ? m_host->sessionValues().targetFps : 0;
    printReport(results);
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A private config folder, before anything opens the preferences.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Viewer session benchmark on an X display (host and viewer in one process, loopback only)"));
    parser.addHelpOption();
    const QCommandLineOption paintOption(QStringLiteral("paint-samples"),
                                         QStringLiteral("Screen changes to time (>= 20)."), QStringLiteral("count"),
                                         QStringLiteral("100"));
    const QCommandLineOption inputOption(QStringLiteral("input-samples"), QStringLiteral("Key events to time (>= 20)."),
                                         QStringLiteral("count"), QStringLiteral("200"));
    const QCommandLineOption cpuOption(QStringLiteral("cpu-seconds"), QStringLiteral("CPU window in seconds (>= 3)."),
                                       QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Show the application's log."));
    parser.addOptions({paintOption, inputOption, cpuOption, verboseOption});
    parser.process(app);
    if (!parser.isSet(verboseOption)) {
        QLoggingCategory::setFilterRules(
            QStringLiteral("lumo.*.debug=false\nlumo.*.info=false\nlumo.core.toast.warning=false"));
    }
    Options options;
    options.paintSamples = std::clamp(parser.value(paintOption).toInt(), 20, 10000);
    options.inputSamples = std::clamp(parser.value(inputOption).toInt(), 20, 10000);
    options.cpuSeconds = std::clamp(parser.value(cpuOption).toInt(), 3, 600);

    // No keyring in the bench's namespace; the session needs no signed-in account anyway.
    lumo::setTokenVault(std::make_unique<lumo::platform::FakeTokenVault>());
    Backend backend;
    const std::optional<QString> baseUrl = backend.start(parser.isSet(verboseOption));
    if (!baseUrl) {
        std::fprintf(stderr, "cannot start %s\n", LUMO_DEVSERVER_PATH);
        return 1;
    }
    lumo::setBuildTimeBaseUrlForTesting(*baseUrl);
    QNetworkAccessManager network;
    std::shared_ptr<lumo::ApiClient> client = lumo::createApiClient(network);
    std::shared_ptr<lumo::RemoteSessionApi> api = lumo::createRemoteSessionApi(*client);

    Bench bench(options, api);
    return runToExit([&bench] { return bench.run(); });
}
