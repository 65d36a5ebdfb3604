// Measures a whole viewer session on a real X display, host and viewer in this one process: screen
// change -> painted on the viewer (real X11 capture, WebRTC over loopback, decode, paint), viewer
// input -> injected through XTest on the host, and the CPU both sides use while streaming 1080p30.
// Optionally beside a busy picture and over a shaped loopback (rate cap, random loss, a blackout),
// adding the host's offered rate over time, how long the picture was corrupt and how soon it was
// correct after a blackout. It prints figures next to their goals; it never fails on them.
//
// Run it through scripts/bench.sh (optimised build, Xvfb 1920x1080x24 inside a private network
// namespace with only lo). It starts its own lumo-devserver on 127.0.0.1.

#include "core/preferences.h"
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
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/rtc/video_sender.h"
#include "remote/session/session_settings.h"
#include "remote/session/viewer_session.h"
#include "remote/viewer/video_surface.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/viewer/viewer_session_view.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// Xlib names that clash with Qt's event types.
#undef KeyPress
#undef KeyRelease

// After every Qt header: they include Xlib.
#include "busy_picture.h"
#include "link_shaper.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

// Short, so a measurement loop moves on as soon as what it waits for has happened.
constexpr auto kPoll = 1ms;
// A busy frame whose rectangles differ from the frame drawn in more than this share of blocks is
// corrupt; unshaped, a starved encoder's blur stays well below it.
constexpr double kCorruptShare = 0.02;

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

// ---- Where the time goes: pad probes on both pipelines, one marker change at a time -----------
// The host's frames are followed by their timestamp (capture -> payloader keep it), the RTP packets
// by their RTP timestamp (the same on both sides), the viewer's frames by the timestamp the jitter
// buffer gave the frame's last packet. Probes run on streaming threads; the GUI thread arms a
// sample and reads it when the paint showed the colour.
enum Stage : std::size_t {
    kCaptured, // ximagesrc pushed a frame showing the new colour
    kHostConverted, // the host's colour conversion put it out (I420)
    kEncoderIn, // it reached the encoder (rate, caps, tee, queue, valve in between)
    kEncoded, // the encoder put it out
    kPayloaded, // the payloader put out its last packet (marker bit)
    kReceived, // that packet left the viewer's jitter buffer (SRTP, ICE, loopback in between)
    kDecoded, // the viewer's decoder put the frame out (depayloader, parser in between)
    kViewerConverted, // the conversion to BGRx reached the appsink
    kDelivered, // the GUI thread took the frame (frameReady)
    kPainted, // the first paint showing it (framePainted)
    kStageCount
};
constexpr std::array<const char *, kStageCount> kStageNames = {"X change -> captured (ximagesrc)",
                                                               "captured -> converted (host, I420)",
                                                               "converted -> encoder input",
                                                               "encoder (x264 / vp8)",
                                                               "payloader (last packet out)",
                                                               "SRTP + loopback + jitter buffer",
                                                               "depayload + parse + decode",
                                                               "conversion to BGRx (viewer)",
                                                               "appsink -> GUI thread",
                                                               "GUI thread -> painted"};

class StageClock final : public std::enable_shared_from_this<StageClock> {
public:
    // The first element made by one of `names` in `bin` or its children, with a reference; or null.
    static GstElement *findByFactory(GstElement *bin, std::initializer_list<const char *> names)
    {
        GstIterator *it = gst_bin_iterate_recurse(GST_BIN(bin));
        GValue item = G_VALUE_INIT;
        GstElement *found = nullptr;
        while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto *element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory *factory = gst_element_get_factory(element);
            const char *name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
            for (const char *wanted : names) {
                if (name && qstrcmp(name, wanted) == 0) {
                    found = GST_ELEMENT(gst_object_ref(element));
                    break;
                }
            }
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        return found;
    }

    // GUI thread: a new marker colour is about to be painted.
    void arm(int colour)
    {
        const std::lock_guard lock(m_mutex);
        m_colour = colour;
        m_times.fill(-1);
        m_hostPts.reset();
        m_encodedPts.reset();
        m_rtpTimestamp.reset();
        m_viewerPts.reset();
    }
    // GUI thread: when the X server had done the change.
    void setChangedAt(double changedAt)
    {
        const std::lock_guard lock(m_mutex);
        m_changedAt = changedAt;
    }
    void disarm()
    {
        const std::lock_guard lock(m_mutex);
        m_colour = -1;
    }
    // GUI thread: stamps a stage that the GUI sees (delivered, painted).
    void stamp(Stage stage, double at)
    {
        const std::lock_guard lock(m_mutex);
        if (m_colour >= 0 && m_times[stage] < 0) {
            m_times[stage] = at;
        }
    }
    [[nodiscard]] int awaitedColour() const
    {
        const std::lock_guard lock(m_mutex);
        return m_colour;
    }
    // The first stage no probe saw, kStageCount when all did.
    [[nodiscard]] std::size_t firstMissing() const
    {
        const std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < kStageCount; ++i) {
            if (m_times[i] < 0) {
                return i;
            }
        }
        return kStageCount;
    }
    // Each stage's share of the sample in ms; empty when some probe missed it.
    [[nodiscard]] std::optional<std::array<double, kStageCount>> durations() const
    {
        const std::lock_guard lock(m_mutex);
        std::array<double, kStageCount> result{};
        double previous = m_changedAt;
        for (std::size_t i = 0; i < kStageCount; ++i) {
            if (m_times[i] < 0) {
                return std::nullopt;
            }
            result[i] = m_times[i] - previous;
            previous = m_times[i];
        }
        return result;
    }

    // Attaches the probes; false when an element was not found (the stages are then not reported).
    bool attach(GstElement *hostPipeline, GstElement *viewerDecodeBin, QPoint markerCentre)
    {
        m_markerCentre = markerCentre;
        GstElement *source = findByFactory(hostPipeline, {"ximagesrc"});
        GstElement *convert = findByFactory(hostPipeline, {"videoconvert"});
        GstElement *encoder = findByFactory(hostPipeline, {"x264enc", "vp8enc"});
        GstElement *payloader = findByFactory(hostPipeline, {"rtph264pay", "rtpvp8pay"});
        GstElement *decoder = findByFactory(viewerDecodeBin, {"avdec_h264", "openh264dec", "vp8dec"});
        GstElement *appsink = findByFactory(viewerDecodeBin, {"appsink"});
        const bool found = source && convert && encoder && payloader && decoder && appsink;
        if (found) {
            probe(source, "src", &StageClock::onCaptured);
            probe(convert, "src", &StageClock::onHostConverted);
            probe(encoder, "sink", &StageClock::onEncoderIn);
            probe(encoder, "src", &StageClock::onEncoded);
            probe(payloader, "src", &StageClock::onPayloaded);
            probe(viewerDecodeBin, "sink", &StageClock::onReceived);
            probe(decoder, "src", &StageClock::onDecoded);
            probe(appsink, "sink", &StageClock::onViewerConverted);
        }
        for (GstElement *element : {source, convert, encoder, payloader, decoder, appsink}) {
            if (element) {
                gst_object_unref(element);
            }
        }
        return found;
    }

private:
    using Handler = void (StageClock::*)(GstPad *, GstBuffer *, double);
    struct ProbeData {
        std::shared_ptr<StageClock> clock; // the probes may outlive the bench's own reference
        Handler handler;
    };

    void probe(GstElement *element, const char *padName, Handler handler)
    {
        GstPad *pad = gst_element_get_static_pad(element, padName);
        if (!pad) {
            return;
        }
        gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad *pad, GstPadProbeInfo *info, gpointer data) {
                const double at = nowMs();
                const auto *probeData = static_cast<ProbeData *>(data);
                if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
                    GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
                    for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
                        ((*probeData->clock).*probeData->handler)(pad, gst_buffer_list_get(list, i), at);
                    }
                } else {
                    ((*probeData->clock).*probeData->handler)(pad, GST_PAD_PROBE_INFO_BUFFER(info), at);
                }
                return GST_PAD_PROBE_OK;
            },
            new ProbeData{shared_from_this(), handler}, [](gpointer data) { delete static_cast<ProbeData *>(data); });
        gst_object_unref(pad);
    }

    // RTP timestamp and marker bit from the fixed header.
    static std::optional<std::pair<quint32, bool>> rtpHeader(GstBuffer *buffer)
    {
        std::array<guint8, 8> header{};
        if (gst_buffer_extract(buffer, 0, header.data(), header.size()) != header.size() || (header[0] >> 6) != 2) {
            return std::nullopt;
        }
        const quint32 timestamp =
            quint32(header[4]) << 24 | quint32(header[5]) << 16 | quint32(header[6]) << 8 | quint32(header[7]);
        return std::pair{timestamp, (header[1] & 0x80) != 0};
    }

    // Streaming-thread handlers; each takes the lock briefly.
    void onCaptured(GstPad *pad, GstBuffer *buffer, double at)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_colour < 0 || m_hostPts) {
                return;
            }
        }
        const int colour = colourAt(pad, buffer, m_markerCentre);
        const std::lock_guard lock(m_mutex);
        if (m_colour >= 0 && !m_hostPts && colour == m_colour) {
            m_hostPts = GST_BUFFER_PTS(buffer);
            m_times[kCaptured] = at;
        }
    }
    void stampHostFrame(Stage stage, GstBuffer *buffer, double at)
    {
        const std::lock_guard lock(m_mutex);
        if (m_hostPts && GST_BUFFER_PTS(buffer) == *m_hostPts && m_times[stage] < 0) {
            m_times[stage] = at;
        }
    }
    void onHostConverted(GstPad *, GstBuffer *buffer, double at) { stampHostFrame(kHostConverted, buffer, at); }
    void onEncoderIn(GstPad *, GstBuffer *buffer, double at) { stampHostFrame(kEncoderIn, buffer, at); }
    // The encoder offsets its timestamps (room for DTS before PTS): its first output after our frame
    // went in is our frame (no frame reordering, no look-ahead), and the payloader keeps that stamp.
    void onEncoded(GstPad *, GstBuffer *buffer, double at)
    {
        const std::lock_guard lock(m_mutex);
        if (m_times[kEncoderIn] >= 0 && m_times[kEncoded] < 0) {
            m_times[kEncoded] = at;
            m_encodedPts = GST_BUFFER_PTS(buffer);
        }
    }
    void onPayloaded(GstPad *, GstBuffer *buffer, double at)
    {
        const auto header = rtpHeader(buffer);
        const std::lock_guard lock(m_mutex);
        if (!header || !m_encodedPts || GST_BUFFER_PTS(buffer) != *m_encodedPts || m_times[kPayloaded] >= 0) {
            return;
        }
        m_rtpTimestamp = header->first;
        if (header->second) {
            m_times[kPayloaded] = at;
        }
    }
    void onReceived(GstPad *, GstBuffer *buffer, double at)
    {
        const auto header = rtpHeader(buffer);
        const std::lock_guard lock(m_mutex);
        if (header && m_rtpTimestamp && header->first == *m_rtpTimestamp && header->second && m_times[kReceived] < 0) {
            m_times[kReceived] = at;
            m_viewerPts = GST_BUFFER_PTS(buffer);
        }
    }
    // The depayloader may date the frame by its first packet: a frame is 16-33 ms from the next.
    void stampViewerFrame(Stage stage, GstBuffer *buffer, double at)
    {
        const std::lock_guard lock(m_mutex);
        if (m_viewerPts && GST_BUFFER_PTS_IS_VALID(buffer) && m_times[stage] < 0 &&
            std::llabs(qint64(GST_BUFFER_PTS(buffer)) - qint64(*m_viewerPts)) < qint64(8 * GST_MSECOND)) {
            m_times[stage] = at;
        }
    }
    void onDecoded(GstPad *, GstBuffer *buffer, double at) { stampViewerFrame(kDecoded, buffer, at); }
    void onViewerConverted(GstPad *, GstBuffer *buffer, double at) { stampViewerFrame(kViewerConverted, buffer, at); }

    // The marker colour in a captured BGRx frame.
    static int colourAt(GstPad *pad, GstBuffer *buffer, QPoint centre)
    {
        GstCaps *caps = gst_pad_get_current_caps(pad);
        GstVideoInfo info;
        const bool parsed = caps && gst_video_info_from_caps(&info, caps);
        if (caps) {
            gst_caps_unref(caps);
        }
        if (!parsed || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx) {
            return -1;
        }
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
            return -1;
        }
        const QImage image(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                           GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                           GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
        const int colour = markerColourIn(image, centre);
        gst_video_frame_unmap(&frame);
        return colour;
    }

    mutable std::mutex m_mutex;
    QPoint m_markerCentre;
    int m_colour = -1;
    double m_changedAt = 0;
    std::array<double, kStageCount> m_times{};
    std::optional<GstClockTime> m_hostPts;
    std::optional<GstClockTime> m_encodedPts;
    std::optional<quint32> m_rtpTimestamp;
    std::optional<GstClockTime> m_viewerPts;
};

// ---- Injection timing: forwards every call to the real X11 backend, stamping SendInput ---------
class TimingUser32Input final : public lumo::platform::User32Input {
public:
    explicit TimingUser32Input(std::unique_ptr<User32Input> real) : m_real(std::move(real)) { }

    std::uint32_t SendInput(std::uint32_t count, lumo::platform::InputRecord *inputs, int size) override
    {
        const double at = nowMs();
        for (std::uint32_t i = 0; inputs != nullptr && i < count; ++i) {
            if (inputs[i].type == lumo::platform::kInputKeyboard) {
                m_keys.push_back({at, (inputs[i].ki.dwFlags & kKeyUp) != 0});
            }
        }
        return m_real->SendInput(count, inputs, size);
    }
    std::uint32_t MapVirtualKeyW(std::uint32_t code, std::uint32_t mapType) override
    {
        return m_real->MapVirtualKeyW(code, mapType);
    }
    int GetSystemMetrics(int index) override { return m_real->GetSystemMetrics(index); }
    int ShowCursor(bool show) override { return m_real->ShowCursor(show); }

    struct Key {
        double at;
        bool up;
    };
    // Every key injected, in order.
    [[nodiscard]] const std::vector<Key> &keys() const { return m_keys; }

private:
    static constexpr std::uint32_t kKeyUp = 0x0002;
    std::unique_ptr<User32Input> m_real;
    std::vector<Key> m_keys;
};

// ---- The dev backend, a child process on a free loopback port ----------------------------------
// ---- The measurements -----------------------------------------------------------------------------
struct Options {
    int paintSamples = 100;
    int inputSamples = 200;
    int cpuSeconds = 10;
    int targetFps = 30;
    bool busy = false;
    QString cap; // as tc takes it, e.g. "4mbit"; empty: no cap
    double capBitsPerSecond = 0;
    double lossPercent = 0;
    double blackoutS = 0;
    double blackoutAtS = 8; // after the measurement starts
    [[nodiscard]] bool shaped() const { return !cap.isEmpty() || lossPercent > 0 || blackoutS > 0; }
};

// How long the viewer showed a corrupt picture: from the first paint judged corrupt to the next
// paint judged correct.
struct Corruption {
    double measuredMs = 0;
    double corruptMs = 0;
    double longestMs = 0;
    int stretches = 0;
    qint64 paintsJudged = 0;
    qint64 paintsCorrupt = 0;
};

// The host's offered rate: RTP bytes its payloader put out, sampled every 100 ms.
struct RateSample {
    double at = 0;
    qint64 bytes = 0;
};

struct Results {
    Percentiles paint;
    std::array<Percentiles, kStageCount> stages;
    std::array<int, kStageCount + 1> stageMissed{}; // by the first stage missed; the last: none
    bool stagesAttached = false;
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
    Corruption corruption;
    std::optional<double> blackoutRecoveryMs; // blackout end -> first correct, fresh picture
    bool blackoutDone = false;
    std::vector<RateSample> rate;
    double shapedAt = 0; // when the conditions were applied (the measurement's start)
    double measureEnd = 0;
    QString shapingError;
    QString sessionAtEnd;
    QString loadAtStart; // the machine's load average: a busy machine drops loopback datagrams too
    std::optional<std::pair<qint64, qint64>> udpDropsAtStart;
    std::optional<std::pair<qint64, qint64>> udpDrops; // for full receive / send buffers, in this namespace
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
    void attachStageProbes();
    QCoro::Task<> measurePaint(Results &results);
    QCoro::Task<> measureInput(Results &results);
    QCoro::Task<> measureCpu(Results &results);
    void onFramePainted();
    [[nodiscard]] QPoint markerCentreIn(QSize frame) const;
    [[nodiscard]] QPoint markerPointIn(QSize frame, int dx, int dy) const;
    void attachRateProbe();
    void judgePaint(const QImage &frame);
    void closeCorruption(double at);
    void startBlackout();
    void printReport(const Results &results) const;
    void printConditions(const Results &results) const;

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

    std::shared_ptr<StageClock> m_stages = std::make_shared<StageClock>();
    bool m_stagesAttached = false;
    // The colour being waited for and when it was painted on the marker.
    int m_awaitedColour = -1;
    double m_changedAt = 0;
    std::optional<double> m_seenAt;
    qint64 m_paints = 0;

    // Next to the marker, on its own X connection and thread.
    std::unique_ptr<BusyPicture> m_busy;
    LinkShaper m_shaper;
    std::shared_ptr<std::atomic<qint64>> m_rtpBytes = std::make_shared<std::atomic<qint64>>(0);
    QTimer m_rateTimer;
    // Set while the picture is judged (the measurement).
    Results *m_judging = nullptr;
    std::optional<double> m_corruptSince;
    std::optional<double> m_blackoutEnd;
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
    if (!m_view || !m_view->session()->remoteTrack()) {
        return;
    }
    const QImage frame = m_view->session()->remoteTrack()->latestFrame();
    judgePaint(frame);
    if (m_awaitedColour < 0 || m_seenAt) {
        return;
    }
    if (markerColourIn(frame, markerCentreIn(frame.size())) == m_awaitedColour) {
        m_seenAt = nowMs();
        m_stages->stamp(kPainted, *m_seenAt);
    }
}

// A point of the marker `dx`, `dy` screen pixels from its centre, in frame coordinates.
QPoint Bench::markerPointIn(QSize frame, int dx, int dy) const
{
    const QSize screen = m_marker.screenSize();
    if (screen.isEmpty()) {
        return {};
    }
    const double x = MarkerWindow::kX + MarkerWindow::kSize / 2.0 + dx;
    const double y = MarkerWindow::kY + MarkerWindow::kSize / 2.0 + dy;
    return {int(x * frame.width() / screen.width()), int(y * frame.height() / screen.height())};
}

void Bench::attachRateProbe()
{
    lumo::rtc::PeerConnection *host = m_host ? m_host->peerConnection() : nullptr;
    lumo::rtc::VideoSender *sender = host ? host->senders().value(0) : nullptr;
    if (!sender || !sender->recordingTee()) {
        return;
    }
    GstObject *hostPipeline = gst_object_get_parent(GST_OBJECT(sender->recordingTee()));
    if (!hostPipeline) {
        return;
    }
    GstElement *payloader = StageClock::findByFactory(GST_ELEMENT(hostPipeline), {"rtph264pay", "rtpvp8pay"});
    GstPad *pad = payloader ? gst_element_get_static_pad(payloader, "src") : nullptr;
    if (payloader) {
        gst_object_unref(payloader);
    }
    gst_object_unref(hostPipeline);
    if (!pad) {
        return;
    }
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *, GstPadProbeInfo *info, gpointer data) {
            auto &bytes = **static_cast<std::shared_ptr<std::atomic<qint64>> *>(data);
            if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
                bytes += qint64(gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info)));
            } else {
                bytes += qint64(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
            }
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<std::atomic<qint64>>(m_rtpBytes),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<qint64>> *>(data); });
    gst_object_unref(pad);
}

// Correct: the marker shows one marker colour all over, and (busy) the barcode reads and the
// rectangles' block colours match the frame it names. A stale but clean picture is late, not
// corrupt: change -> paint counts that.
void Bench::judgePaint(const QImage &frame)
{
    if (!m_judging) {
        return;
    }
    const double now = nowMs();
    Corruption &corruption = m_judging->corruption;
    const QSize screen = m_marker.screenSize();
    bool correct = !frame.isNull() && !screen.isEmpty();
    int colour = -1;
    if (correct) {
        colour = markerColourIn(frame, markerPointIn(frame.size(), 0, 0));
        for (const QPoint offset : {QPoint(-70, -70), QPoint(70, -70), QPoint(-70, 70), QPoint(70, 70)}) {
            correct = correct && colour >= 0 &&
                      markerColourIn(frame, markerPointIn(frame.size(), offset.x(), offset.y())) == colour;
        }
    }
    std::optional<double> framePaintedAt;
    if (correct && m_busy) {
        const BusyPicture::Verdict verdict =
            m_busy->judge(frame, double(frame.width()) / screen.width(), double(frame.height()) / screen.height());
        correct = verdict.frame.has_value() && verdict.badShare <= kCorruptShare;
        framePaintedAt = verdict.paintedAt;
    }
    ++corruption.paintsJudged;
    if (!correct) {
        ++corruption.paintsCorrupt;
        if (!m_corruptSince) {
            m_corruptSince = now;
        }
    } else {
        closeCorruption(now);
    }
    // After a blackout: the first correct picture drawn after its end (busy: the frame the bench
    // drew after the end; static: the marker's colour of now).
    if (correct && m_blackoutEnd && !m_judging->blackoutRecoveryMs) {
        const bool fresh = m_busy ? framePaintedAt && *framePaintedAt >= *m_blackoutEnd : colour == m_marker.colour();
        if (fresh) {
            m_judging->blackoutRecoveryMs = now - *m_blackoutEnd;
        }
    }
}

void Bench::closeCorruption(double at)
{
    if (!m_judging || !m_corruptSince) {
        return;
    }
    const double length = at - *m_corruptSince;
    m_judging->corruption.corruptMs += length;
    m_judging->corruption.longestMs = std::max(m_judging->corruption.longestMs, length);
    ++m_judging->corruption.stretches;
    m_corruptSince.reset();
}

void Bench::startBlackout()
{
    if (!m_judging || !m_shaper.blackout(true)) {
        return;
    }
    std::printf("  blackout: all UDP dropped for %.1f s\n", m_options.blackoutS);
    std::fflush(stdout);
    QTimer::singleShot(std::chrono::milliseconds(qint64(m_options.blackoutS * 1000)), this, [this] {
        if (m_shaper.blackout(false) && m_judging) {
            m_blackoutEnd = nowMs();
            m_judging->blackoutDone = true;
        }
    });
}

QCoro::Task<bool> Bench::connectSession()
{
    QPointer<Bench> self(this);
    // The host: no page, automatic consent, the first (whole) screen.
    const lumo::HostServices services{m_api, m_capturer, std::make_shared<lumo::InputInjector>(m_input),
                                      {},    {},         lumo::Preferences::openDefault()};
    m_host = std::make_unique<lumo::HostSession>(services, m_hostPrompts);
    co_await m_host->start();
    if (!self || !m_host->code() || !m_host->password()) {
        std::fprintf(stderr, "the host got no session code\n");
        co_return false;
    }

    // The viewer: a 960x540 window at the bottom right, clear of the marker.
    lumo::SessionSettings settings = lumo::copySessionSettings(lumo::defaultSessionSettings(),
                                                               [fps = m_options.targetFps](lumo::SessionSettings &s) {
                                                                   s.targetFps = fps;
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
    m_view = new lumo::ViewerSessionView(lumo::viewerSessionFactory(lumo::ViewerServices{m_api, nullptr}), params,
                                         m_viewerWindow);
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
                     m_view ? qPrintable(lumo::viewerStatusText(m_view->session()->status())) : "view gone");
        co_return false;
    }
    // The input channels open with the picture or just after it.
    const std::function<bool()> reliableOpen = [this] { return m_view && m_view->session()->reliableChannel(); };
    const bool open = co_await waitUntil(reliableOpen, 20s, kPoll);
    co_return self &&open;
}

void Bench::attachStageProbes()
{
    lumo::rtc::PeerConnection *host = m_host ? m_host->peerConnection() : nullptr;
    lumo::rtc::VideoSender *sender = host ? host->senders().value(0) : nullptr;
    lumo::rtc::RemoteVideoTrack *track = m_view ? m_view->session()->remoteTrack() : nullptr;
    if (!sender || !sender->recordingTee() || !track || !track->recordingTee()) {
        return;
    }
    GstObject *hostPipeline = gst_object_get_parent(GST_OBJECT(sender->recordingTee()));
    GstObject *decodeBin = gst_object_get_parent(GST_OBJECT(track->recordingTee()));
    if (hostPipeline && decodeBin) {
        const QPoint centre(MarkerWindow::kX + MarkerWindow::kSize / 2, MarkerWindow::kY + MarkerWindow::kSize / 2);
        m_stagesAttached = m_stages->attach(GST_ELEMENT(hostPipeline), GST_ELEMENT(decodeBin), centre);
    }
    for (GstObject *object : {hostPipeline, decodeBin}) {
        if (object) {
            gst_object_unref(object);
        }
    }
    // The GUI thread takes the frame here, before the view asks for a paint.
    QObject::connect(track, &lumo::rtc::RemoteVideoTrack::frameReady, this, [this, track = QPointer(track)] {
        if (track && m_awaitedColour >= 0) {
            const QImage frame = track->latestFrame();
            if (markerColourIn(frame, markerCentreIn(frame.size())) == m_awaitedColour) {
                m_stages->stamp(kDelivered, nowMs());
            }
        }
    });
}

QCoro::Task<> Bench::measurePaint(Results &results)
{
    QPointer<Bench> self(this);
    std::vector<double> samples;
    std::array<std::vector<double>, kStageCount> stageSamples;
    for (int i = 0; i < m_options.paintSamples; ++i) {
        // A few hundred ms apart, at a random phase against the capture clock.
        const auto pause = std::chrono::milliseconds(200 + QRandomGenerator::global()->bounded(200));
        co_await QCoro::sleepFor(pause);
        if (!self || !m_view) {
            co_return;
        }
        m_seenAt.reset();
        const int next = (m_marker.colour() + 1) % MarkerWindow::kColourCount;
        m_stages->arm(next);
        m_marker.setColour(next);
        m_changedAt = nowMs();
        m_stages->setChangedAt(m_changedAt);
        m_awaitedColour = next;
        const std::function<bool()> markerSeen = [this] { return m_seenAt.has_value(); };
        const bool seen = co_await waitUntil(markerSeen, 2s, kPoll);
        if (!self) {
            co_return;
        }
        m_awaitedColour = -1;
        m_stages->disarm();
        if (seen) {
            samples.push_back(*m_seenAt - m_changedAt);
            ++results.stageMissed[m_stages->firstMissing()];
            if (const auto durations = m_stages->durations()) {
                for (std::size_t stage = 0; stage < kStageCount; ++stage) {
                    stageSamples[stage].push_back((*durations)[stage]);
                }
            }
        } else {
            ++results.paintMissed;
        }
    }
    results.paint = percentiles(std::move(samples));
    results.stagesAttached = m_stagesAttached;
    for (std::size_t stage = 0; stage < kStageCount; ++stage) {
        results.stages[stage] = percentiles(std::move(stageSamples[stage]));
    }
}

QCoro::Task<> Bench::measureInput(Results &results)
{
    QPointer<Bench> self(this);
    std::vector<double> samples;
    // Left Shift as the xcb platform reports it: harmless on the host's display.
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, XK_Shift_L, 0);
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 50, XK_Shift_L, 0);
    // Keys arrive in order over the reliable channel: each sent key is matched to the next injected
    // key of its kind (press, release) that came after it was sent, so a late key is not taken for
    // the next one and a release the host makes on its own (a stalled link) is skipped.
    const std::size_t base = m_input.keys().size();
    std::vector<double> sentAt;
    for (int i = 0; i < m_options.inputSamples; ++i) {
        const auto pause = std::chrono::milliseconds(20 + QRandomGenerator::global()->bounded(30));
        co_await QCoro::sleepFor(pause);
        if (!self || !m_view) {
            co_return;
        }
        sentAt.push_back(nowMs());
        m_view->inputCapture().onKeyEvent(i % 2 == 0 ? press : release);
        const std::size_t wanted = base + sentAt.size();
        const std::function<bool()> inputReached = [this, wanted] { return m_input.keys().size() >= wanted; };
        co_await waitUntil(inputReached, 1s, kPoll);
        if (!self) {
            co_return;
        }
    }
    // Late keys still count; those not there 3 s after the last are lost.
    const std::size_t all = base + sentAt.size();
    const std::function<bool()> allReached = [this, all] { return m_input.keys().size() >= all; };
    co_await waitUntil(allReached, 3s, kPoll);
    if (!self) {
        co_return;
    }
    const std::vector<TimingUser32Input::Key> &keys = m_input.keys();
    std::size_t next = base;
    for (std::size_t i = 0; i < sentAt.size(); ++i) {
        const bool up = i % 2 == 1;
        while (next < keys.size() && (keys[next].up != up || keys[next].at < sentAt[i])) {
            ++next;
        }
        if (next < keys.size()) {
            samples.push_back(keys[next++].at - sentAt[i]);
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

// The first figure of /proc/loadavg, as text.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("?");
    }
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 0);
}

// UDP RcvbufErrors and SndbufErrors of this network namespace (/proc/net/snmp): datagrams lost
// to full socket buffers (a receiver too slow to read, a sender faster than its buffer), with no
// shaping involved.
std::optional<std::pair<qint64, qint64>> udpBufferDrops()
{
    QFile file(QStringLiteral("/proc/net/snmp"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Read at once: a /proc file has no size, so atEnd() says nothing.
    QStringList names;
    for (const QString &line : QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.value(0) != QLatin1String("Udp:")) {
            continue;
        }
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const qsizetype receive = names.indexOf(QStringLiteral("RcvbufErrors"));
        const qsizetype send = names.indexOf(QStringLiteral("SndbufErrors"));
        bool receiveOk = false;
        bool sendOk = false;
        const qint64 received = fields.value(receive).toLongLong(&receiveOk);
        const qint64 sent = fields.value(send).toLongLong(&sendOk);
        if (receive <= 0 || send <= 0 || !receiveOk || !sendOk) {
            return std::nullopt;
        }
        return std::pair(received, sent);
    }
    return std::nullopt;
}

// "4mbit", "1.5mbit", "800kbit", "2000000bit": bits per second; 0 when unreadable.
double bitsPerSecond(const QString &rate)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)(k|m|g)?bit$"));
    const QRegularExpressionMatch match = pattern.match(rate.trimmed().toLower());
    if (!match.hasMatch()) {
        return 0;
    }
    const double unit = match.captured(2) == QLatin1String("k")   ? 1e3
                        : match.captured(2) == QLatin1String("m") ? 1e6
                        : match.captured(2) == QLatin1String("g") ? 1e9
                                                                  : 1.0;
    return std::clamp(match.captured(1).toDouble() * unit, 0.0, 1e11);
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
             results.hostTargetFps >= 60 ? "p50 <= 22 ms" : "p50 <= 30, p95 <= 45 ms");
    printRow("viewer key event -> host SendInput (XTest)", msRow(results.input, results.inputMissed),
             "p50 <= 1, p95 <= 3 ms");
    printRow("CPU, host + viewer together (cores)",
             QStringLiteral("%1 (over %2 s)").arg(results.cores, 0, 'f', 2).arg(results.cpuWindowS, 0, 'f', 1),
             "<= 1.0 core");
    printRow("frames decoded / painted per second meanwhile",
             QStringLiteral("%1 / %2").arg(results.decodedFps, 0, 'f', 1).arg(results.paintedFps, 0, 'f', 1), "");
    if (results.stagesAttached) {
        std::printf("\n  Screen change -> paint by stage (samples where every probe saw the frame: %zu)\n",
                    results.stages[0].count);
        double sum = 0;
        for (std::size_t stage = 0; stage < kStageCount; ++stage) {
            sum += results.stages[stage].p50;
            std::printf("    %-40s p50 %6.2f  p95 %6.2f ms  (first missed in %d)\n", kStageNames[stage],
                        results.stages[stage].p50, results.stages[stage].p95, results.stageMissed[stage]);
        }
        std::printf("    %-40s     %6.2f ms\n", "sum of the stage p50s", sum);
    } else {
        std::printf("\n  (stage probes not attached: an element was not found)\n");
    }
    std::printf("\nScreen -> paint: the marker window is repainted and XSync'ed at t0; t1 is the first framePainted\n"
                "whose decoded frame shows the new colour at the marker's centre. It covers ximagesrc capture,\n"
                "encode, RTP/SRTP over loopback, jitter buffer, decode and the viewer's paint.\n"
                "Input: ViewerInputCapture::onKeyEvent (Left Shift) at t0; t1 is the injector's SendInput of that key\n"
                "(matched in order) to the real X11 backend (\"inputReliable\" data channel in between);\n"
                "a key not injected 3 s after the last one was sent is lost.\n"
                "CPU is getrusage(RUSAGE_SELF) user+sys over the window divided by wall time: the SUM of both\n"
                "sides (capture, encode, decode, paint, signaling), the marker changing every 33 ms.\n");
    printConditions(results);
    std::fflush(stdout);
}

void Bench::printConditions(const Results &results) const
{
    QStringList conditions;
    conditions << (m_options.busy ? QStringLiteral("busy picture") : QStringLiteral("static marker"));
    if (!m_options.cap.isEmpty()) {
        conditions << QStringLiteral("cap %1").arg(m_options.cap);
    }
    if (m_options.lossPercent > 0) {
        conditions << QStringLiteral("%1 % random UDP loss").arg(m_options.lossPercent);
    }
    if (m_options.blackoutS > 0) {
        conditions << QStringLiteral("%1 s UDP blackout %2 s in").arg(m_options.blackoutS).arg(m_options.blackoutAtS);
    }
    if (!m_options.shaped()) {
        conditions << QStringLiteral("no shaping");
    }
    std::printf("\nConditions: %s%s\n", qPrintable(conditions.join(QStringLiteral(", "))),
                results.shapingError.isEmpty()
                    ? ""
                    : qPrintable(QStringLiteral(" (NOT APPLIED: %1)").arg(results.shapingError)));

    // 1-s windows every 100 ms, from the samples.
    const std::vector<RateSample> &rate = results.rate;
    const auto mbits = [](const RateSample &from, const RateSample &to) {
        return to.at > from.at ? double(to.bytes - from.bytes) * 8.0 / (to.at - from.at) / 1e3 : 0.0;
    };
    QStringList perSecond;
    double lowest = 0;
    double highest = 0;
    bool any = false;
    std::optional<double> lastOver; // end of the last 1-s window above 90 % of the cap
    std::optional<double> firstWindowEnd;
    for (std::size_t i = 0; i + 10 < rate.size(); ++i) {
        const RateSample &from = rate[i];
        const RateSample &to = rate[i + 10];
        const double window = mbits(from, to);
        const bool measured = from.at >= results.shapedAt && to.at <= results.measureEnd;
        if (measured && m_options.capBitsPerSecond > 0) {
            firstWindowEnd = firstWindowEnd.value_or(to.at);
            if (window * 1e6 > 0.9 * m_options.capBitsPerSecond) {
                lastOver = to.at;
            }
        }
        if (i % 10 == 0) {
            perSecond << QString::number(window, 'f', 1);
            if (measured) {
                lowest = any ? std::min(lowest, window) : window;
                highest = any ? std::max(highest, window) : window;
                any = true;
            }
        }
    }
    const auto sampleAt = [&rate](double at) {
        const auto it = std::lower_bound(rate.begin(), rate.end(), at,
                                         [](const RateSample &sample, double t) { return sample.at < t; });
        return it == rate.end() ? (rate.empty() ? RateSample{} : rate.back()) : *it;
    };
    const double mean = mbits(sampleAt(results.shapedAt), sampleAt(results.measureEnd));
    const Corruption &c = results.corruption;
    const bool caps = m_options.capBitsPerSecond > 0;
    const bool loss = m_options.lossPercent > 0;

    std::printf("  %-50s %-48s %s\n", "measure", "figure", "goal");
    printRow("change -> paint p50 / p95 / max", msRow(results.paint, results.paintMissed),
             caps   ? "p95 <= 250 ms"
             : loss ? "p95 <= 150 ms"
                    : "no worse than unshaped today");
    printRow("changes never shown (not painted within 2 s)",
             QStringLiteral("%1 of %2").arg(results.paintMissed).arg(m_options.paintSamples), caps ? "0" : "");
    printRow("offered rate (RTP out of the payloader), Mbit/s",
             QStringLiteral("mean %1 (per second %2-%3)")
                 .arg(mean, 0, 'f', 1)
                 .arg(lowest, 0, 'f', 1)
                 .arg(highest, 0, 'f', 1),
             caps ? "settles < 90 % of the cap" : "");
    if (caps) {
        QString settle;
        if (!lastOver) {
            settle = QStringLiteral("never above 90 % of %1 after it was applied").arg(m_options.cap);
        } else if (lastOver && firstWindowEnd && rate.size() > 10 && *lastOver >= rate.back().at - 1.0) {
            settle = QStringLiteral("never settled (above 90 % at the end)");
        } else {
            settle = QStringLiteral("%1 s after the cap").arg((*lastOver - results.shapedAt) / 1e3, 0, 'f', 1);
        }
        printRow("settle time: last 1-s window above 90 % of cap", settle, "<= 3 s");
    }
    printRow("input key -> host p50 / p95, keys lost", msRow(results.input, results.inputMissed),
             caps ? "p95 <= 20 ms, none lost" : "");
    printRow("corrupt picture: total / longest / stretches",
             QStringLiteral("%1 s of %2 s / %3 ms / %4 (%5 of %6 paints)")
                 .arg(c.corruptMs / 1e3, 0, 'f', 1)
                 .arg(c.measuredMs / 1e3, 0, 'f', 1)
                 .arg(c.longestMs, 0, 'f', 0)
                 .arg(c.stretches)
                 .arg(c.paintsCorrupt)
                 .arg(c.paintsJudged),
             loss ? "no stretch > 300 ms" : "");
    if (m_options.blackoutS > 0) {
        printRow("blackout end -> first correct picture",
                 !results.blackoutDone        ? QStringLiteral("blackout did not end within the measurement")
                 : results.blackoutRecoveryMs ? QStringLiteral("%1 ms").arg(*results.blackoutRecoveryMs, 0, 'f', 0)
                                              : QStringLiteral("none by the end"),
                 "<= 300 ms");
    }
    printRow("session at the end", results.sessionAtEnd, "");
    printRow("UDP dropped for full receive / send buffers",
             results.udpDrops ? QStringLiteral("%1 / %2").arg(results.udpDrops->first).arg(results.udpDrops->second)
                              : QStringLiteral("unknown"),
             "0 (else the machine, not the link, lost them)");
    printRow("load average (1 min) at the start / end",
             QStringLiteral("%1 / %2 on %3 cores")
                 .arg(results.loadAtStart, loadAverage())
                 .arg(std::thread::hardware_concurrency()),
             "");
    std::printf("  offered rate per second from %.0f s before the conditions (Mbit/s):\n",
                rate.empty() ? 0.0 : (results.shapedAt - rate.front().at) / 1e3);
    for (int i = 0; i < perSecond.size(); i += 15) {
        std::printf("    %s\n", qPrintable(perSecond.mid(i, 15).join(QLatin1Char(' '))));
    }
    std::printf("Corrupt: a paint whose marker is not one clean marker colour at five points%s; a stretch runs\n"
                "from the first corrupt paint to the next correct one. A stale but clean picture is late, not\n"
                "corrupt. Never shown: a marker change the viewer did not paint within 2 s (the next came then).\n",
                m_options.busy ? ", or whose barcode does not read, or whose\nrectangles differ from "
                                 "the frame the barcode names in more than 2 % of 20x20 blocks (mean colour)"
                               : "");
}

QCoro::Task<int> Bench::run()
{
    QPointer<Bench> self(this);
    if (!m_marker.isOpen()) {
        std::fprintf(stderr, "no X display (DISPLAY=%s); run it through scripts/bench.sh\n",
                     qPrintable(qEnvironmentVariable("DISPLAY")));
        co_return 1;
    }
    if (m_options.busy) {
        m_busy = std::make_unique<BusyPicture>(QPoint(MarkerWindow::kX + MarkerWindow::kSize + 20, MarkerWindow::kY));
        if (!m_busy->start()) {
            std::fprintf(stderr, "the busy picture got no X connection\n");
            co_return 1;
        }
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
    attachStageProbes();
    attachRateProbe();

    Results results;
    // Nothing may judge into `results` once this coroutine ends, however it ends.
    const std::unique_ptr<Bench, void (*)(Bench *)> stopJudging(this, [](Bench *bench) {
        bench->m_judging = nullptr;
        bench->m_rateTimer.stop();
        bench->m_rateTimer.disconnect();
    });
    m_rateTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_rateTimer, &QTimer::timeout, this, [this, &results] {
        results.rate.push_back({nowMs(), m_rtpBytes->load()});
    });
    results.rate.push_back({nowMs(), m_rtpBytes->load()});
    m_rateTimer.start(100);
    // A little of the unshaped rate first, to compare.
    co_await QCoro::sleepFor(2s);
    if (!self || !m_view) {
        co_return 1;
    }
    bool applied = true;
    if (!m_options.cap.isEmpty()) {
        applied = m_shaper.cap(m_options.cap) && applied;
    }
    if (m_options.lossPercent > 0) {
        applied = m_shaper.loss(m_options.lossPercent) && applied;
    }
    if (!applied) {
        results.shapingError = QStringLiteral("tc or nft failed (see above)");
    }
    results.shapedAt = nowMs();
    results.loadAtStart = loadAverage();
    results.udpDropsAtStart = udpBufferDrops();
    m_judging = &results;
    if (m_options.blackoutS > 0) {
        QTimer::singleShot(std::chrono::milliseconds(qint64(m_options.blackoutAtS * 1000)), this,
                           [this] { startBlackout(); });
    }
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
    results.measureEnd = nowMs();
    if (const auto drops = udpBufferDrops(); drops && results.udpDropsAtStart) {
        results.udpDrops =
            std::pair(drops->first - results.udpDropsAtStart->first, drops->second - results.udpDropsAtStart->second);
    }
    results.sessionAtEnd =
        QStringLiteral("viewer %1 (\"%2\"), host %3")
            .arg(m_view->session()->connected() ? QStringLiteral("connected") : QStringLiteral("not connected"),
                 lumo::viewerStatusText(m_view->session()->status()),
                 m_host && m_host->peerConnection()
                     ? QStringLiteral("peer link %1")
                           .arg(lumo::rtc::stateName(m_host->peerConnection()->connectionState()))
                     : QStringLiteral("without a peer link"));
    closeCorruption(results.measureEnd);
    results.corruption.measuredMs = results.measureEnd - results.shapedAt;
    m_judging = nullptr;
    m_rateTimer.stop();
    m_shaper.clear();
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
    // The busy picture paints from a thread of its own (on its own X connection).
    XInitThreads();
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
    const QCommandLineOption fpsOption(QStringLiteral("fps"), QStringLiteral("The viewer's targetFps (15..60)."),
                                       QStringLiteral("fps"), QStringLiteral("30"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Show the application's log."));
    const QCommandLineOption busyOption(
        QStringLiteral("busy"),
        QStringLiteral("A busy picture beside the marker: 150 random rectangles at 30 fps, 600x400."));
    const QCommandLineOption capOption(QStringLiteral("cap"),
                                       QStringLiteral("Cap loopback at this rate (tc tbf), e.g. 4mbit or 1500kbit."),
                                       QStringLiteral("rate"));
    const QCommandLineOption lossOption(QStringLiteral("loss"),
                                        QStringLiteral("Drop this percentage of UDP datagrams at random (nftables)."),
                                        QStringLiteral("percent"));
    const QCommandLineOption blackoutOption(QStringLiteral("blackout"),
                                            QStringLiteral("Drop all UDP for this many seconds (nftables)."),
                                            QStringLiteral("seconds"));
    const QCommandLineOption blackoutAtOption(QStringLiteral("blackout-at"),
                                              QStringLiteral("Seconds into the measurement the blackout starts."),
                                              QStringLiteral("seconds"), QStringLiteral("8"));
    parser.addOptions({paintOption, inputOption, cpuOption, fpsOption, verboseOption, busyOption, capOption, lossOption,
                       blackoutOption, blackoutAtOption});
    parser.process(app);
    if (!parser.isSet(verboseOption)) {
        QLoggingCategory::setFilterRules(
            QStringLiteral("lumo.*.debug=false\nlumo.*.info=false\nlumo.core.toast.warning=false"));
    }
    Options options;
    options.paintSamples = std::clamp(parser.value(paintOption).toInt(), 20, 10000);
    options.inputSamples = std::clamp(parser.value(inputOption).toInt(), 20, 10000);
    options.cpuSeconds = std::clamp(parser.value(cpuOption).toInt(), 3, 600);
    options.targetFps = std::clamp(parser.value(fpsOption).toInt(), 15, 60);
    options.busy = parser.isSet(busyOption);
    if (parser.isSet(capOption)) {
        options.capBitsPerSecond = bitsPerSecond(parser.value(capOption));
        if (options.capBitsPerSecond <= 0) {
            std::fprintf(stderr, "--cap: a rate such as 4mbit, 1.5mbit or 800kbit\n");
            return 1;
        }
        options.cap = parser.value(capOption).trimmed().toLower();
    }
    options.lossPercent = std::clamp(parser.value(lossOption).toDouble(), 0.0, 100.0);
    options.blackoutS = std::clamp(parser.value(blackoutOption).toDouble(), 0.0, 60.0);
    options.blackoutAtS = std::clamp(parser.value(blackoutAtOption).toDouble(), 0.0, 600.0);

    if (options.shaped()) {
        if (const QString refusal = LinkShaper::refusal(); !refusal.isEmpty()) {
            std::fprintf(stderr, "refusing to shape: %s; run it through scripts/bench.sh\n", qPrintable(refusal));
            return 1;
        }
    }

    SessionBackend backend;
    if (!backend.start(parser.isSet(verboseOption))) {
        return 1;
    }
    Bench bench(options, backend.api());
    return runToExit([&bench] { return bench.run(); });
}
