// Measures the start-up of a share on a real X display, host and viewer in this one process: from the
// host's consent (a click on "Kabul" in the real consent dialog) to the approval at the viewer, and
// from "Paylas" in the source picker to the first picture on the viewer, split into stages (picker
// closed -> capture -> peer connection -> offer sent -> first frame decoded -> first frame painted).
// Before its viewer comes, the host waits a while, as a user passing the code on does (--wait-ms).
// The viewer stands for a browser that has its decoder loaded already.
// A process's first share pays for what later shares reuse: --fresh N runs N child processes that
// each make one first share and reports their medians. The later shares play the picker twice,
// answered at once and after a user who takes a while to choose. It prints figures; it never fails
// on them.
//
// Run it through scripts/bench.sh (optimised build, Xvfb 1920x1080x24 inside a private network
// namespace with only lo). It starts its own lumo-devserver on 127.0.0.1.

#include "core/preferences.h"
#include "bench_peers.h"
#include "bench_support.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/async.h"
#include "platform/capture/capture_backend.h"
#include "platform/input/user32_input.h"
#include "platform/token_vault/fake/fake_token_vault.h"
#include "remote/host/host_session_texts.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/host_prompts.h"
#include "remote/session/host_session.h"
#include "remote/session/input_injector.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/session_settings.h"
#include "remote/session/viewer_session.h"
#include "remote/host/connection_request_dialog.h"
#include "remote/session/rtc/engine_warmup.h"
#include "remote/session/rtc/gst_handles.h"
#include "remote/viewer/video_surface.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/viewer/viewer_session_view.h"
#include "ui/overlay_host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

// Times the start of a share by stamping moments into one record as the host and the viewer report
// progress, then prints the differences as stages. `Bench` keeps the host's window, prompts and
// capturer for the whole process, while `shareOnce` clears the record, makes a new host session
// and viewer, waits for a painted frame and takes both down again. With `--first-only` a process
// prints its record as one line, which `freshProcesses` in the parent reads back. The record is
// written on the GUI thread; the capture time comes from a worker thread and so passes through an
// atomic.
constexpr auto kPoll = 1ms;
// How long the bench's user looks at the consent dialog before "Kabul".
constexpr auto kConsentReadTime = 400ms;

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
    // This is the one call that is timed; the others are passed straight on. The time is taken
    // once the inner backend has answered, and a second call in the same share would replace it.
    std::string captureLaunchLine(const lumo::platform::CaptureTarget &target) override
    {
        std::string line = m_inner->captureLaunchLine(target);
        m_captureAt.store(nowMs());
        return line;
    }

    // Zero until a capture has been asked for since the last `arm()`.
    [[nodiscard]] double captureAt() const { return m_captureAt.load(); }
    // Call it before each share, or a share that asks for no capture would report the time of the
    // one before.
    void arm() { m_captureAt.store(0); }

private:
    std::unique_ptr<lumo::platform::CaptureBackend> m_inner;
    // Written by the worker thread and read by the GUI thread, hence atomic.
    std::atomic<double> m_captureAt{0};
};

// One share's moments, ms on the steady clock; 0 when it didn't happen.
struct Moments {
    double consent = 0; // "Kabul" clicked
    double approved = 0; // the viewer took the approval
    double pickerOpen = 0;
    double picked = 0; // "Paylas" pressed
    // Not stamped by a signal: `shareOnce` copies it from the capture backend once the picture is
    // there.
    double capture = 0;
    double link = 0;
    // Taken from the host's status text, at its first change to the waiting message.
    double offer = 0;
    double connected = 0; // the host's ICE connected
    double decoded = 0;
    double painted = 0;
    // The GUI thread's longest stall while the host waited for its viewer (ms).
    double waitStall = 0;
    // 1 when the engine's warm-up had finished when the viewer asked, else 0.
    double warm = 0;

    // Paired with `fields()` by position, so a new moment needs its name and its pointer at the
    // same index. With a name but no pointer, the last pointer would be null and `toLine()` would
    // dereference it.
    static constexpr std::array kNames = {"consent", "approved",  "pickerOpen", "picked",  "capture",   "link",
                                          "offer",   "connected", "decoded",    "painted", "waitStall", "warm"};

    // The pointers lead into this object and are valid only while it lives. They allow writing,
    // which is how `fromLine` fills a record and why neither this method nor `toLine` is const.
    [[nodiscard]] std::array<double *, kNames.size()> fields()
    {
        return {&consent, &approved,  &pickerOpen, &picked,  &capture,   &link,
                &offer,   &connected, &decoded,    &painted, &waitStall, &warm};
    }
    // One line for a parent process to read.
    [[nodiscard]] std::string toLine()
    {
        // The result looks like `share consent=1200.500000 approved=1290.250000 ...`, with all the
        // moments in the order of `kNames`.
        std::string line = "share";
        const auto values = fields();
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            line += " " + std::string(kNames[i]) + "=" + std::to_string(*values[i]);
        }
        return line;
    }
    // Pairs are matched by name, so their order doesn't matter. An unknown name is skipped, and a
    // missing name or an unreadable number leaves 0.
    [[nodiscard]] static std::optional<Moments> fromLine(const QString &line)
    {
        // The leading word tells a result from whatever else a child prints.
        if (!line.startsWith(QStringLiteral("share "))) {
            return std::nullopt;
        }
        Moments m;
        const auto values = m.fields();
        // Six is the length of "share " with its space.
        const QStringList pairs = line.mid(6).split(u' ', Qt::SkipEmptyParts);
        for (const QString &pair : pairs) {
            const QString key = pair.section(u'=', 0, 0);
            for (std::size_t i = 0; i < kNames.size(); ++i) {
                if (key == QLatin1String(kNames[i])) {
                    *values[i] = pair.section(u'=', 1).toDouble();
                }
            }
        }
        return m;
    }
};

// The viewer stands for a standard browser, whose decoder is loaded long before: its decoding
// plugins (the viewer's alone, the host never decodes) are loaded when it connects, so a first
// share's figures are the host's.
void loadViewerDecoders()
{
    // The library must be initialised before its registry can be searched.
    lumo::rtc::ensureGstInitialised();
    for (const char *name : {"rtph264depay", "h264parse", "avdec_h264", "openh264dec", "rtpvp8depay", "vp8dec"}) {
        // A decoder that isn't installed has no factory and is skipped, so the list can name
        // alternatives.
        if (GstElementFactory *factory = gst_element_factory_find(name)) {
            // Loading returns a reference of its own, besides the one from the lookup, so both are
            // released.
            if (GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
                gst_object_unref(loaded);
            }
            gst_object_unref(factory);
        }
    }
}

// The longest gap between the ticks of a fast timer on the GUI thread, while the probe lives.
class StallProbe final : public QObject {
public:
    StallProbe() : m_last(nowMs())
    {
        // An idle thread therefore reads about 2 ms, not 0. If ticks come at 0, 2, 4 and then 34
        // ms, the longest gap is 30 ms.
        m_timer.setInterval(2);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = nowMs();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }

    // Covers finished gaps only: the time since the last tick isn't in it.
    [[nodiscard]] double longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
};

// The host's user, as the bench plays it: every viewer is let in through the real consent dialog
// (read for a moment, then "Kabul"), the picker lists the screens when it opens, and the first
// screen is chosen `chooseMs` after that.
class TimedHostPrompts final : public lumo::HostPrompts {
public:
    // `moments` is the record owned by `Bench`, which declares it before the prompts so that it
    // outlives them.
    TimedHostPrompts(std::shared_ptr<lumo::DesktopCapturer> capturer, Moments &moments, QWidget *dialogContext)
        : m_capturer(std::move(capturer)), m_moments(moments), m_dialogContext(dialogContext)
    {
    }

    QCoro::Task<std::optional<lumo::ConnectionRequestResult>> askConsent() override
    {
        // What is needed after the awaits is copied to locals first, so the resumed coroutine
        // doesn't go through `this`.
        Moments &moments = m_moments;
        const QPointer<QWidget> context = m_dialogContext;
        // Calling it opens the dialog at once, and the answer is awaited only at the end. Awaiting
        // here would block the very code that has to press the button.
        QCoro::Task<std::optional<lumo::ConnectionRequestResult>> asking = lumo::showConnectionRequestDialog(context);
        co_await QCoro::sleepFor(kConsentReadTime);
        // The page may have gone during the sleep, hence the guarded pointer. Without a dialog
        // nothing is clicked and the consent time stays 0.
        auto *dialog = context != nullptr ? context->window()->findChild<lumo::ConnectionRequestDialog *>() : nullptr;
        if (dialog != nullptr) {
            // Stamped before the click, because `click()` runs the connected handlers before it
            // returns and their work belongs to the measured time.
            moments.consent = nowMs();
            dialog->acceptButton()->click();
        }
        co_return co_await std::move(asking);
    }

    QCoro::Task<QPointer<lumo::CaptureSource>> pickSource(lumo::PickerCancel) override
    {
        const std::shared_ptr<lumo::DesktopCapturer> capturer = m_capturer;
        Moments &moments = m_moments;
        const int chooseMs = m_chooseMs;
        // Taken before the screens are listed, so the listing counts as part of the user's time in
        // the picker.
        moments.pickerOpen = nowMs();
        const QList<lumo::CaptureSource *> sources = co_await capturer->getSources(lumo::CaptureSourceType::screen);
        // With no screen to list, `value(0)` is null and the picker answers with a null source.
        const QPointer<lumo::CaptureSource> first(sources.value(0));
        const double chooseAt = moments.pickerOpen + chooseMs;
        // Sleeps only for what is left of the choosing time. With 1500 ms to choose and 300 ms
        // spent on listing, it sleeps 1200 ms; with 0 ms it answers as soon as the list is there.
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
    QPointer<QWidget> m_dialogContext;
    int m_chooseMs = 0;
};

// `main` sets every field from the command line, so these defaults don't decide what a plain run
// does: `fresh` is 0 here, but the option's default is 5.
struct Options {
    // Each run makes two shares, one for each way of playing the picker.
    int runs = 8;
    int chooseMs = 1500;
    int firstChooseMs = 0;
    int waitMs = 2000;
    int fresh = 0;
    bool firstOnly = false;
};

// Members are destroyed in reverse order, so their order here is part of the design: the host
// session goes before the prompts, the record and the input it uses.
class Bench final : public QObject {
public:
    Bench(Options options, std::shared_ptr<lumo::RemoteSessionApi> api) : m_options(options), m_api(std::move(api))
    {
        auto backend = std::make_unique<TimingCaptureBackend>(lumo::platform::createSystemCaptureBackend());
        // Kept as a plain pointer before ownership moves to the capturer, because the bench still
        // has to arm it and read its time. It is valid as long as `m_capturer` is.
        m_captureBackend = backend.get();
        m_capturer = std::make_shared<lumo::DesktopCapturer>(std::move(backend));
        // The host's window, where its consent dialog shows.
        m_hostWindow = std::make_unique<QWidget>();
        m_hostWindow->setWindowTitle(QStringLiteral("lumo-bench-start host"));
        auto *layout = new QVBoxLayout(m_hostWindow.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *overlay = new lumo::OverlayHost;
        layout->addWidget(overlay);
        auto *page = new QWidget;
        // The consent dialog is given this page as its context and is later searched for from the
        // page's window, so the page must sit inside the overlay in that window.
        overlay->setContent(page);
        m_hostWindow->setGeometry(0, 0, 900, 600);
        m_hostWindow->show();
        m_prompts = std::make_unique<TimedHostPrompts>(m_capturer, m_moments, page);
    }

    ~Bench() override
    {
        // The viewer goes first, while the host it talks to still exists. Deleting null is
        // harmless, so this also holds between shares.
        delete m_viewerWindow.data();
        if (m_host) {
            // A session that is still there is disposed of before its destruction, the same order
            // that `shareOnce` uses.
            m_host->dispose();
        }
        m_host.reset();
    }

    QCoro::Task<int> run();

private:
    QCoro::Task<std::optional<Moments>> shareOnce(int chooseMs);
    QCoro::Task<std::vector<Moments>> freshProcesses();
    // `fromPick` leaves out the rows that start at the consent.
    void printStages(const char *title, const std::vector<Moments> &runs, bool fromPick) const;

    Options m_options;
    std::shared_ptr<lumo::RemoteSessionApi> m_api;
    TimingCaptureBackend *m_captureBackend = nullptr; // owned by the capturer
    std::shared_ptr<lumo::DesktopCapturer> m_capturer;
    // Outlives every host session's injector.
    std::unique_ptr<lumo::platform::User32Input> m_input = lumo::platform::createSystemUser32Input();
    // The current share's record. The signal handlers write to it directly, so a result has to be
    // copied out before the next share clears it.
    Moments m_moments;
    std::unique_ptr<QWidget> m_hostWindow;
    std::unique_ptr<TimedHostPrompts> m_prompts;
    // New for every share and null between shares.
    std::unique_ptr<lumo::HostSession> m_host;
    // No smart pointer owns the window, so it is deleted by hand. The view is its child and goes
    // with it, which clears `m_view` too.
    QPointer<QWidget> m_viewerWindow;
    QPointer<lumo::ViewerSessionView> m_view;
};

// One whole share from session to teardown; none when the host got no code or no picture came.
// After its awaits it checks `self` before using members, since the bench could have been
// destroyed in the meantime.
QCoro::Task<std::optional<Moments>> Bench::shareOnce(int chooseMs)
{
    QPointer<Bench> self(this);
    // The handlers below take 0 to mean "not seen yet", so the record has to be cleared before
    // they are connected.
    m_moments = Moments{};
    m_captureBackend->arm();
    m_prompts->setChooseMs(chooseMs);
    const lumo::HostServices services{m_api, m_capturer, std::make_shared<lumo::InputInjector>(*m_input),
                                      {},    {},         lumo::Preferences::openDefault()};
    m_host = std::make_unique<lumo::HostSession>(services, *m_prompts);
    lumo::HostSession *host = m_host.get();
    // The handlers are connected before `start()`, so that no early signal is missed, and each
    // keeps the first time it sees.
    QObject::connect(host, &lumo::HostSession::linkAttached, this, [this] {
        if (m_moments.link == 0) {
            m_moments.link = nowMs();
        }
    });
    QObject::connect(host, &lumo::HostSession::stateChanged, this, [this, host] {
        // The offer is recognised by the text shown to the user. If that wording changed, the
        // comparison would fail and the offer would stay 0.
        if (m_moments.offer == 0 &&
            lumo::hostStatusText(host->status()) == QStringLiteral("Karsi taraf bekleniyor...")) {
            m_moments.offer = nowMs();
        }
        if (m_moments.connected == 0 && host->peerConnected()) {
            m_moments.connected = nowMs();
        }
    });
    co_await m_host->start();
    // `self` is tested first because `m_host` can't be read once the bench is gone.
    if (!self || !m_host->code() || !m_host->password()) {
        std::fprintf(stderr, "the host got no session code\n");
        co_return std::nullopt;
    }
    // The code is passed on and typed in: the host waits, its GUI thread watched meanwhile.
    if (m_options.waitMs > 0) {
        // Lives just for this block, so the stall covers the wait alone and not the connection
        // that follows.
        StallProbe probe;
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_options.waitMs));
        if (!self) {
            co_return std::nullopt;
        }
        m_moments.waitStall = probe.longestMs();
    }
    // Asked before the viewer is made, because the share itself would load the engine and hide
    // whether the warm-up was done in time.
    m_moments.warm = lumo::rtc::EngineWarmup::processWarm() ? 1 : 0;
    // Done ahead of the connection, so the time spent loading falls outside the stages.
    loadViewerDecoders();

    lumo::SessionSettings settings =
        lumo::copySessionSettings(lumo::defaultSessionSettings(), [](lumo::SessionSettings &s) {
            // Fixed settings keep the shares comparable: full size at 30 frames a second, with no
            // adaptation to the load and no audio.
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
    m_view = new lumo::ViewerSessionView(lumo::viewerSessionFactory(lumo::ViewerServices{m_api, nullptr}), params,
                                         m_viewerWindow);
    // The lower right quarter of a 1920x1080 screen. The host's window ends at x = 900 and this
    // one begins at 960, so neither covers the other.
    m_viewerWindow->setGeometry(960, 540, 960, 540);
    m_view->setGeometry(0, 0, 960, 540);
    m_viewerWindow->show();
    // No await lies between making the view and connecting these handlers, so nothing the event
    // loop delivers can slip past them.
    QObject::connect(m_view->videoSurface(), &lumo::VideoSurface::framePainted, this, [this] {
        if (m_moments.painted == 0) {
            m_moments.painted = nowMs();
        }
    });
    lumo::ViewerSession *viewer = m_view->session();
    QObject::connect(viewer, &lumo::ViewerSession::stateChanged, this, [this, viewer] {
        if (m_moments.approved == 0 && viewer->approved()) {
            m_moments.approved = nowMs();
        }
    });
    // The track arrives after the connection is made and can be replaced or become null, so each
    // new one is connected as it comes. The check for 0 keeps the first frame of them all.
    QObject::connect(viewer, &lumo::ViewerSession::remoteTrackChanged, this,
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
    // Also ends the wait when the view has gone or its session has failed, rather than sitting out
    // the 30 seconds. The order matters: `m_view` is tested before it is used.
    const std::function<bool()> painted = [this] {
        return m_moments.painted != 0 || !m_view || m_view->session()->failed();
    };
    // The polling doesn't blur the figures, since the handlers take the times. It only decides how
    // soon the teardown begins.
    const bool shown = co_await waitUntil(painted, 30s, kPoll);
    if (!self) {
        co_return std::nullopt;
    }
    std::optional<Moments> result;
    // `shown` is also true after a failure, so the painted time has the last word.
    if (shown && m_moments.painted != 0) {
        result = m_moments;
        result->capture = m_captureBackend->captureAt();
    } else {
        std::fprintf(stderr, "no picture: %s\n",
                     m_view ? qPrintable(lumo::viewerStatusText(m_view->session()->status())) : "view gone");
    }
    // The viewer is closed before the host stops, and its handlers go with it, so the teardown
    // can't stamp the record.
    delete m_viewerWindow.data();
    co_await m_host->stop();
    if (!self) {
        co_return std::nullopt;
    }
    // The session is disposed of and dropped here, so the next share starts without one.
    m_host->dispose();
    m_host.reset();
    // Let the closed connections' pipelines go before the next share.
    co_await QCoro::sleepFor(500ms);
    co_return result;
}

// Runs the children one after another, so they don't compete for the processor. A child that fails
// or takes too long is reported and left out of the result.
QCoro::Task<std::vector<Moments>> Bench::freshProcesses()
{
    std::vector<Moments> firsts;
    // The child gets the parent's waiting and choosing times, so its share can be pooled with the
    // parent's own first one. `--first-only` also keeps a child from starting children itself.
    const QStringList arguments = {QStringLiteral("--first-only"), QStringLiteral("--wait-ms"),
                                   QString::number(m_options.waitMs), QStringLiteral("--first-choose-ms"),
                                   QString::number(m_options.firstChooseMs)};
    for (int i = 0; i < m_options.fresh; ++i) {
        std::printf("Fresh process %d/%d...\n", i + 1, m_options.fresh);
        std::fflush(stdout);
        QProcess child;
        // Errors go straight to the terminal, while standard output stays with this process to be
        // parsed.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // The child's whole life: its own backend, one share, its teardown.
        const bool ended = co_await qCoro(child).waitForFinished(90s);
        // Read once the wait is over; `QProcess` has gathered the output in the meantime.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
        std::optional<Moments> found;
        for (const QString &line : lines) {
            if (const std::optional<Moments> m = Moments::fromLine(line.trimmed())) {
                // The last matching line counts if there are several.
                found = m;
            }
        }
        // A line from a child that didn't end in time isn't used. Such a child is killed when
        // `child` is destroyed at the end of this pass.
        if (ended && found) {
            firsts.push_back(*found);
        } else {
            std::fprintf(stderr, "fresh process %d gave no figures\n", i + 1);
        }
    }
    co_return firsts;
}

// Each row works out its stage for every run and then takes the statistics, so the medians of
// neighbouring rows needn't add up to the median of the whole.
void Bench::printStages(const char *title, const std::vector<Moments> &runs, bool fromPick) const
{
    std::printf("\n%s (%zu runs; p50 / min / max ms)\n", title, runs.size());
    const auto row = [&runs](const char *name, const std::function<double(const Moments &)> &stage) {
        std::vector<double> values;
        for (const Moments &m : runs) {
            values.push_back(stage(m));
        }
        const Percentiles p = percentiles(values);
        // The minimum of an empty range can't be dereferenced, so a table without runs shows 0.
        const double low = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
        std::printf("  %-48s %8.1f %8.1f %8.1f\n", name, p.p50, low, p.max);
    };
    // Stages that happened before the pick (work done while the user chose) count as 0 after it.
    const auto after = [](double from, double to) { return std::max(0.0, to - from); };
    // With the pick at 1000 ms, a capture at 1040 gives 40, and one asked for at 900, while the
    // user was still choosing, gives 0.
    row("picker closed -> capture asked for", [&](const Moments &m) { return after(m.picked, m.capture); });
    // Counts from the later of the two moments. With the pick at 1000 and the link at 1100, a
    // capture at 1040 gives 60, but one at 900 gives 100, counted from the pick.
    row("capture -> peer connection ready",
        [&](const Moments &m) { return after(std::max(m.picked, m.capture), m.link); });
    // The capture and the link can be ready in either order, so this stage begins at the last of
    // the three.
    row("peer connection / capture -> offer sent", [&](const Moments &m) {
        return after(std::max({m.picked, m.capture, m.link}), m.offer);
    });
    row("picker closed (Paylas) -> offer sent", [&](const Moments &m) { return after(m.picked, m.offer); });
    row("offer sent -> ICE connected on the host", [&](const Moments &m) { return after(m.offer, m.connected); });
    row("ICE connected -> first frame decoded", [&](const Moments &m) { return after(m.connected, m.decoded); });
    // Spans the two rows above it, so it isn't a further stage to add to them.
    row("offer sent -> first frame decoded", [&](const Moments &m) { return after(m.offer, m.decoded); });
    row("first frame decoded -> painted", [&](const Moments &m) { return after(m.decoded, m.painted); });
    // A plain difference without the floor at 0, since a picture can't be painted before its
    // source is picked.
    row("picker closed (Paylas) -> first picture painted", [&](const Moments &m) { return m.painted - m.picked; });
    // Left out for the slow user, whose choosing time would swamp these rows: with 1500 ms in the
    // picker, consent to picture is at least that long.
    if (!fromPick) {
        row("consent (Kabul) -> approval at the viewer", [&](const Moments &m) { return m.approved - m.consent; });
        row("consent -> picker open", [&](const Moments &m) { return m.pickerOpen - m.consent; });
        row("consent -> first picture painted", [&](const Moments &m) { return m.painted - m.consent; });
    }
    // Without a wait no probe ran and the stall would read 0, so the row and the warm-up count are
    // dropped.
    if (m_options.waitMs > 0) {
        row("GUI thread's longest stall while waiting", [&](const Moments &m) { return m.waitStall; });
        std::size_t warm = 0;
        for (const Moments &m : runs) {
            warm += m.warm > 0 ? 1 : 0;
        }
        std::printf("  engine warm when the viewer asked: %zu of %zu\n", warm, runs.size());
    }
}

// Gives the exit code: 1 when a `--first-only` share fails or the bench is gone, otherwise 0. A
// failed share in a normal run only means one sample fewer.
QCoro::Task<int> Bench::run()
{
    QPointer<Bench> self(this);
    if (m_options.firstOnly) {
        const std::optional<Moments> m = co_await shareOnce(m_options.firstChooseMs);
        if (!self || !m) {
            co_return 1;
        }
        // `toLine()` needs an object it can modify, and `m` is const, hence the copy.
        Moments first = *m;
        std::printf("%s\n", first.toLine().c_str());
        co_return 0;
    }
    std::printf("Machine: %d cores (figures taken as the machine is loaded at the time)\n",
                QThread::idealThreadCount());
    // The children come first, and this process makes no share until they are done. Its own first
    // share must come before the loop below, or it would no longer be a first one.
    std::vector<Moments> first = co_await freshProcesses();
    if (!self) {
        co_return 1;
    }
    // This process's own first share is one more.
    std::printf("First share of this process...\n");
    std::fflush(stdout);
    if (const std::optional<Moments> m = co_await shareOnce(m_options.firstChooseMs)) {
        // With `--fresh 5` the table holds up to six samples, one of them from this process.
        first.push_back(*m);
    }
    if (!self) {
        co_return 1;
    }
    std::vector<Moments> atOnce;
    std::vector<Moments> chosen;
    // The two ways of playing the picker take turns, so a change in the machine's load falls on
    // both tables alike.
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
    char title[200];
    std::snprintf(title, sizeof title,
                  "First share of a fresh process, host waited %d ms, picker answered after %d ms "
                  "(goals: Paylas -> picture <= 500 ms, consent -> approval <= 200 ms)",
                  m_options.waitMs, m_options.firstChooseMs);
    printStages(title, first, false);
    printStages("Later shares, picker answered at once (consent click -> first picture)", atOnce, false);
    // The buffer can be used again because `printStages` has already printed the earlier title.
    std::snprintf(title, sizeof title, "Later shares, the user chooses for %d ms (Paylas -> first picture)",
                  m_options.chooseMs);
    printStages(title, chosen, true);
    std::printf("\nMoments: consent = \"Kabul\" clicked in the consent dialog; approval = the viewer took the\n"
                "host's approval; picker closed = the picker's answer; capture = the capture of the chosen\n"
                "source asked of the platform; peer connection = the share's peer link made; offer sent =\n"
                "the host's status \"Karsi taraf bekleniyor...\"; ICE connected = the host's peer reported\n"
                "connected; decoded / painted = the viewer's first decoded frame / first paint of a frame.\n"
                "A stage done before the picker closed counts as 0. Each share waits --wait-ms after its\n"
                "session is created before the viewer connects.\n");
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    // Set before the application and any preferences exist, so the user's own settings are neither
    // read nor changed. Each child does the same with a folder of its own.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // A platform chosen by the caller is kept. The choice has to be made before `QApplication`,
    // whose constructor loads the platform plugin.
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
    const QCommandLineOption firstChooseOption(
        QStringLiteral("first-choose-ms"), QStringLiteral("How long the user takes in the picker of a first share."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption waitOption(QStringLiteral("wait-ms"),
                                        QStringLiteral("How long each host waits for its viewer (the code passed on)."),
                                        QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption freshOption(QStringLiteral("fresh"),
                                         QStringLiteral("Child processes that each time their first share."),
                                         QStringLiteral("count"), QStringLiteral("5"));
    const QCommandLineOption firstOnlyOption(QStringLiteral("first-only"),
                                             QStringLiteral("One share, its moments on one line (for --fresh)."));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Show the application's log."));
    parser.addOptions(
        {runsOption, chooseOption, firstChooseOption, waitOption, freshOption, firstOnlyOption, verboseOption});
    // Ends the process itself on `--help` or an unknown option, before a backend is started.
    parser.process(app);
    if (!parser.isSet(verboseOption)) {
        // Warnings still come through, apart from those of the toast category.
        QLoggingCategory::setFilterRules(
            QStringLiteral("lumo.*.debug=false\nlumo.*.info=false\nlumo.core.toast.warning=false"));
    }
    Options options;
    // Text that isn't a number reads as 0 and is then clamped, not replaced by the default:
    // `--runs abc` gives 1 run, and `--choose-ms abc` gives 0 ms.
    options.runs = std::clamp(parser.value(runsOption).toInt(), 1, 1000);
    options.chooseMs = std::clamp(parser.value(chooseOption).toInt(), 0, 60000);
    options.firstChooseMs = std::clamp(parser.value(firstChooseOption).toInt(), 0, 60000);
    options.waitMs = std::clamp(parser.value(waitOption).toInt(), 0, 60000);
    options.fresh = std::clamp(parser.value(freshOption).toInt(), 0, 100);
    options.firstOnly = parser.isSet(firstOnlyOption);

    // Declared before the bench, so it is destroyed after it and the host and viewer have a server
    // to the end.
    SessionBackend backend;
    if (!backend.start(parser.isSet(verboseOption))) {
        return 1;
    }
    Bench bench(options, backend.api());
    // The lambda refers to `bench` on this stack frame, which stays alive because the call returns
    // only with the exit code.
    return runToExit([&bench] { return bench.run(); });
}
