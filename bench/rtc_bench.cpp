// Measures the WebRTC engine with two peers in one process on loopback: glass-to-glass video
// latency at 1920x1080 30 fps, CPU used while streaming, data-channel round trips and "files"
// throughput with and without video. It prints figures next to their goals; it never fails on them.
//
// Run it through scripts/bench.sh (optimised build, private network namespace with only lo).

#include "bench_support.h"
#include "video_probe.h"
#include "core/async.h"
#include "remote/session/host_data_channels.h"
#include "support/process_resources.h"
#include "support/rtc_peer_pair.h"
#include "remote/session/rtc/media_recorder.h"
#include "remote/session/rtc/peer_connection.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <gst/video/video.h>
#include <malloc.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace lumo::bench;
using namespace lumo::rtc;
using namespace std::chrono_literals;

namespace {

// ---- The measurements ----------------------------------------------------------------------------
struct LatencyResult {
    // The three spans share one set of frames: a frame's number is stamped at each point it
    // passes, and two stamps of the same number give one sample.
    Percentiles pushToSink; // appsrc push -> decoded frame at the appsink (streaming thread)
    Percentiles pushToGui; // appsrc push -> frame handed to the GUI thread
    Percentiles encoderToSink; // just before the encoder queue -> appsink
    qint64 pushed = 0;
    // Counted over the wall-clock window, not per frame number, so frames in flight at either edge
    // can make it differ slightly from pushed.
    qint64 shownOnGui = 0;
    // CPU milliseconds divided by wall milliseconds: 30000 ms of CPU in a 20000 ms window is 1.5
    // cores.
    double cores = 0; // both peers and the synthetic source, over the window
    double sourceCores = 0; // drawing the synthetic pictures alone
};

struct RttResult {
    // Holds only echoes that came back in time after the warm-up pings, whereas lost also counts
    // time-outs during the warm-up.
    Percentiles rtt;
    int lost = 0;
};

struct ThroughputResult {
    double mbPerSecond = 0;
    qint64 bytes = 0;
    // Smaller than bytes when the wait for the last messages timed out; the rate is computed from
    // this value.
    qint64 receivedBytes = 0;
    double seconds = 0;
    Percentiles videoLatency; // push -> appsink while the transfer ran (video on)
    double longestSendWaitMs = 0; // stalls: the engine's queue did not drain
    int sendWaitsOver50Ms = 0;
};

// Runs the measurements one after another over a single pair of peers. The frame counter, the
// source's CPU total and the stamps carry on from one window to the next, so each measurement
// notes the counter at its start and end and evaluates only that range.
class Bench final : public QObject {
public:
    // Both sizes are in bytes. Nothing is checked here; main() clamps the values before passing
    // them in.
    Bench(int measuredFrames, qint64 fileBytes, qint64 highWaterMark, bool recordingOnly = false, int rounds = 1)
        : m_measuredFrames(measuredFrames), m_fileBytes(fileBytes), m_highWaterMark(highWaterMark),
          m_recordingOnly(recordingOnly), m_rounds(rounds)
    {
    }

    QCoro::Task<int> run();

private:
    static constexpr QSize kSize{1920, 1080};
    static constexpr int kFps = 30;
    // Three seconds at 30 fps. It is compared with the running total m_counter, so frames pushed
    // while run() waited for the first picture count towards it, and later windows find it already
    // reached.
    static constexpr int kWarmupFrames = 90;

    void startVideo();
    void stopVideo();
    void pushNextFrame();
    void onGuiFrame();
    QCoro::Task<LatencyResult> measureLatency();
    // The picture's latency and the CPU again while one end writes a WebM recording.
    QCoro::Task<int> measureRecording(LatencyResult without);
    QCoro::Task<RttResult> measureRtt(DataChannel *local, DataChannel *remote, int roundTrips);
    QCoro::Task<ThroughputResult> measureFiles(qint64 messageBytes, bool withVideo);

    int m_measuredFrames;
    // Size of one transfer; measureFiles() rounds it up to whole messages.
    qint64 m_fileBytes;
    // The sender keeps at most this much queued in the engine, as a file transfer would.
    qint64 m_highWaterMark;
    bool m_recordingOnly = false;
    int m_rounds = 1; // recording comparisons
    lumo::test::RtcPeerPair m_pair;
    ScreenSource m_source{kSize};
    // Null until run() adds the track. pushNextFrame() uses it unchecked, so the video must not be
    // started earlier.
    VideoSender *m_sender = nullptr;
    // Becomes null by itself if the track is destroyed, which is why its users test it first.
    QPointer<RemoteVideoTrack> m_track;
    QHash<QString, DataChannel *> m_hostChannels;
    // Filled as the viewer announces each channel, under the same labels as the host's map, so one
    // label finds both ends.
    QHash<QString, QPointer<DataChannel>> m_viewerChannels;
    QTimer m_frameTimer;
    // Number of the next frame to push. It keeps growing across windows; only the number drawn
    // into the picture wraps.
    quint32 m_counter = 0;
    // Grows for the whole run and is never reset; a window takes the difference between two
    // readings.
    double m_sourceCpuMs = 0;
    std::shared_ptr<Stamps> m_pushed = std::make_shared<Stamps>();
    // This one and m_atSink are handed to stampAtPad(), which records the frames passing a pad;
    // m_pushed and m_atGui are filled directly by the methods of this class.
    std::shared_ptr<Stamps> m_beforeEncoder = std::make_shared<Stamps>();
    std::shared_ptr<Stamps> m_atSink = std::make_shared<Stamps>();
    Stamps m_atGui;
    qint64 m_guiFrames = 0;
};

// Called again for each window. The unique connection matters: without it every restart would add
// another connection, and one tick would push several frames.
void Bench::startVideo()
{
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    // Integer division gives 33 ms, so the real rate is slightly above 30 fps.
    m_frameTimer.setInterval(1000 / kFps);
    QObject::connect(&m_frameTimer, &QTimer::timeout, this, &Bench::pushNextFrame, Qt::UniqueConnection);
    m_frameTimer.start();
}

// Leaves m_counter and the stamps as they are, so the next window continues with new frame
// numbers.
void Bench::stopVideo()
{
    m_frameTimer.stop();
}

// One timer tick draws, stamps and pushes one frame. The stamp comes after the drawing, so drawing
// time stays out of the latency, and before pushFrame(), so the time spent in that call is
// included.
void Bench::pushNextFrame()
{
    const double cpuBefore = threadCpuMs();
    // The picture carries a fixed number of bits, so the number drawn and stamped returns to 0
    // after 2^kCounterBits frames while m_counter goes on.
    const quint32 counter = m_counter++ % (1u << kCounterBits);
    const QImage image = m_source.frame(counter);
    m_sourceCpuMs += threadCpuMs() - cpuBefore;
    m_pushed->record(counter, nowMs());
    m_sender->pushFrame(image);
}

void Bench::onGuiFrame()
{
    if (!m_track) {
        return;
    }
    // Taken before the picture is read, so that finding the number in it does not add to the
    // latency.
    const double at = nowMs();
    // Counts each frame delivered, even one whose number cannot be read and which therefore gets
    // no stamp.
    ++m_guiFrames;
    if (const auto counter = readCounter(m_track->latestFrame())) {
        m_atGui.record(*counter, at);
    }
}

// Measures one window of running video. It starts the video and stops it again itself, so it can
// be called repeatedly, as measureRecording() does. If a wait times out, the result simply covers
// the frames pushed until then.
QCoro::Task<LatencyResult> Bench::measureLatency()
{
    startVideo();
    const std::function<bool()> warmedUp = [this] { return m_counter >= quint32(kWarmupFrames); };
    co_await waitUntil(warmedUp, 60s);
    // m_counter is the next number to be pushed, so the window runs from first up to but not
    // including last. With first = 90 and 600 frames to measure, the wait ends once the counter
    // reaches 690, and frames 90 to 689 count.
    const quint32 first = m_counter;
    const double cpuStart = processCpuMs();
    const double sourceStart = m_sourceCpuMs;
    const double wallStart = nowMs();
    const qint64 guiStart = m_guiFrames;
    const std::function<bool()> measured = [this, first] { return m_counter >= first + quint32(m_measuredFrames); };
    co_await waitUntil(measured, 600s);
    const quint32 last = m_counter;
    const double wall = nowMs() - wallStart;
    LatencyResult result;
    // CPU, wall time and GUI count are all read before the grace period below, so they cover the
    // same stretch of time.
    result.cores = (processCpuMs() - cpuStart) / wall;
    result.sourceCores = (m_sourceCpuMs - sourceStart) / wall;
    result.shownOnGui = m_guiFrames - guiStart;
    co_await QCoro::sleepFor(500ms); // let the last frames arrive
    // The timer kept pushing during those 500 ms, which keeps the pipeline moving for the last
    // measured frames. The additional frames do not count, because last was fixed before.
    stopVideo();
    result.pushed = qint64(last - first);
    result.pushToSink = percentiles(latencies(*m_pushed, *m_atSink, first, last));
    result.pushToGui = percentiles(latencies(*m_pushed, m_atGui, first, last));
    result.encoderToSink = percentiles(latencies(*m_beforeEncoder, *m_atSink, first, last));
    co_return result;
}

// Only one ping is under way at a time, so the figure is a bare round trip without queueing behind
// other pings. The handlers capture locals of this coroutine by reference, so they must be gone
// before it returns.
QCoro::Task<RttResult> Bench::measureRtt(DataChannel *local, DataChannel *remote, int roundTrips)
{
    // The remote end echoes; the local end times each echo and sends the next ping at once. An
    // unreliable channel may lose a ping: after 200 ms it counts as lost and the next one goes out.
    constexpr int kWarmup = 100;
    RttResult result;
    std::vector<double> samples;
    // Counts pings sent, including lost ones, so a ping lost on the way normally costs one sample.
    int sent = 0;
    // Sequence number of the ping under way; ~0u marks the end of the run.
    quint32 awaited = 0;
    double sentAt = 0;
    QTimer lossTimer;
    lossTimer.setSingleShot(true);
    lossTimer.setInterval(200);
    const auto sendPing = [&] {
        QByteArray ping(64, 'p');
        awaited = quint32(sent++);
        // The first four bytes carry the sequence number in native byte order, which is enough
        // because both ends live in one process.
        std::memcpy(ping.data(), &awaited, sizeof awaited);
        sentAt = nowMs();
        local->send(ping);
        lossTimer.start();
    };
    const auto echo = QObject::connect(remote, &DataChannel::messageReceived, remote,
                                       [remote](const QByteArray &data, bool) { remote->send(data); });
    const auto pong = QObject::connect(local, &DataChannel::messageReceived, local, [&](const QByteArray &data, bool) {
        quint32 seq = 0;
        // A shorter message cannot hold a sequence number, and the copy below would read past its
        // end.
        if (data.size() < int(sizeof seq)) {
            return;
        }
        std::memcpy(&seq, data.constData(), sizeof seq);
        if (seq != awaited) {
            return; // a late echo of a ping already given up on
        }
        // The echo of ping number s arrives when sent is s + 1, so the first sample comes from
        // ping 100, after the 100 warm-up pings 0 to 99.
        if (sent > kWarmup) {
            samples.push_back(nowMs() - sentAt);
        }
        // With 1000 round trips the last ping is number 1099: sent is then 1100, its echo is
        // sampled and no further ping follows.
        if (sent < kWarmup + roundTrips) {
            sendPing();
        } else {
            // Without this the timer would fire 200 ms later, count a loss and start pinging
            // again.
            lossTimer.stop();
            awaited = ~0u;
        }
    });
    // A replacement goes out even if the lost ping was the last one, so the run ends with an echo
    // or with the 120 s limit. This connection needs no explicit disconnect, as it ends with the
    // local timer.
    QObject::connect(&lossTimer, &QTimer::timeout, local, [&] {
        ++result.lost;
        sendPing();
    });
    sendPing();
    // Both parts are needed: sent reaches its final value as soon as the last ping leaves, while
    // awaited changes only when its echo is back.
    const std::function<bool()> roundTripsDone = [&] { return sent >= kWarmup + roundTrips && awaited == ~0u; };
    co_await waitUntil(roundTripsDone, 120s);
    QObject::disconnect(echo);
    QObject::disconnect(pong);
    lossTimer.stop();
    result.rtt = percentiles(samples);
    co_return result;
}

// The host sends as fast as the high-water mark lets it and the viewer adds up the sizes it
// receives. The clock runs from before the first send until the last byte has arrived, so data
// still queued at the sender is not credited early.
QCoro::Task<ThroughputResult> Bench::measureFiles(qint64 messageBytes, bool withVideo)
{
    auto *local = m_hostChannels.value(QStringLiteral("files"));
    const QPointer<DataChannel> remote = m_viewerChannels.value(QStringLiteral("files"));
    ThroughputResult result;
    qint64 received = 0;
    const auto counting = QObject::connect(remote, &DataChannel::messageReceived, remote,
                                           [&received](const QByteArray &data, bool) { received += data.size(); });
    if (withVideo) {
        startVideo();
        // Gives the video a second to get going, so that the transfer starts against a running
        // stream and firstFrame lies after the start-up.
        co_await QCoro::sleepFor(1s);
    }
    const quint32 firstFrame = m_counter;
    // Rounds up to whole messages: 64 MiB in 64 KiB messages gives 1024, in 16 KiB messages 4096.
    const qint64 messages = (m_fileBytes + messageBytes - 1) / messageBytes;
    QByteArray chunk(messageBytes, '\0');
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        // A pattern that repeats every 256 bytes: 7, 38, 69 and so on, wrapping from 255 to 30.
        // The same chunk is sent each time, and the receiver counts bytes without comparing them.
        chunk[i] = char(i * 31 + 7);
    }
    const double start = nowMs();
    double lastSend = start;
    for (qint64 i = 0; i < messages; ++i) {
        // Suspends while the channel's queue is too full, which leaves the event loop free to run
        // the frame timer and deliver messages meanwhile.
        co_await local->sendWhenReady(chunk, true, m_highWaterMark);
        const double sentAt = nowMs();
        // The gap between two successive completed sends, or since start for the first one. A long
        // gap means the queue was not draining.
        result.longestSendWaitMs = std::max(result.longestSendWaitMs, sentAt - lastSend);
        result.sendWaitsOver50Ms += sentAt - lastSend > 50 ? 1 : 0;
        lastSend = sentAt;
    }
    // Can exceed m_fileBytes because of the rounding; the wait below is for this total.
    result.bytes = messages * messageBytes;
    const std::function<bool()> allReceived = [&] { return received >= result.bytes; };
    co_await waitUntil(allReceived, 120s);
    result.seconds = (nowMs() - start) / 1000.0;
    result.receivedBytes = received;
    // Megabytes of 10^6 bytes, although the size is set in units of 1024 * 1024: 64 of those are
    // 67.1 MB, which in 2.5 s makes 26.8 MB/s.
    result.mbPerSecond = double(received) / 1e6 / result.seconds;
    const quint32 lastFrame = m_counter;
    if (withVideo) {
        stopVideo();
        result.videoLatency = percentiles(latencies(*m_pushed, *m_atSink, firstFrame, lastFrame));
    }
    // The handler refers to the local received, so it must not outlive this coroutine; it would
    // also count the next transfer twice over.
    QObject::disconnect(counting);
    co_await QCoro::sleepFor(300ms);
    co_return result;
}

void printRow(const char *what, const QString &figure, const char *goal)
{
    // The text is used up within this call, so callers may pass the short-lived pointer that
    // qPrintable() yields.
    std::printf("  %-52s %-34s %s\n", what, qPrintable(figure), goal);
}

QString msRow(const Percentiles &p)
{
    return QStringLiteral("p50 %1  p95 %2  p99 %3 ms")
        .arg(p.p50, 0, 'f', 1)
        .arg(p.p95, 0, 'f', 1)
        .arg(p.p99, 0, 'f', 1);
}

// run() fills this by position and printReport() unpacks it by position. Several neighbours share
// a type, so a changed order in one place would compile and print figures under the wrong labels.
struct Report {
    LatencyResult latency;
    RttResult reliable;
    RttResult realtime;
    ThroughputResult files64Cold;
    ThroughputResult files64;
    ThroughputResult files16;
    ThroughputResult files64Video;
    QString codec;
};

void printReport(const Report &report)
{
    const auto &[latency, reliable, realtime, files64Cold, files64, files16, files64Video, codec] = report;
    // Repeats the private constants of Bench for the heading; both must be changed together.
    const QSize kSize(1920, 1080);
    const int kFps = 30;
    // May be 0 where the platform cannot tell.
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("\nWebRTC engine on loopback: two peers in one process, %ux%u at %d fps, codec %s, %u cores\n",
                unsigned(kSize.width()), unsigned(kSize.height()), kFps, qPrintable(codec), cores);
    std::printf("  %-52s %-34s %s\n", "measure", "figure", "goal");
    printRow("latency push -> decoded at appsink (streaming thread)", msRow(latency.pushToSink),
             "p50 <= 15, p95 <= 25 ms");
    printRow("latency push -> frame on GUI thread", msRow(latency.pushToGui), "");
    printRow("latency before encoder -> decoded at appsink", msRow(latency.encoderToSink), "");
    printRow("frames measured / pushed / shown on GUI thread",
             QStringLiteral("%1 / %2 / %3").arg(latency.pushToSink.count).arg(latency.pushed).arg(latency.shownOnGui),
             "");
    printRow("CPU, both peers + synthetic source (cores)", QString::number(latency.cores, 'f', 2), "");
    // Drawing the test pictures is work of the benchmark, not of the engine: 2.10 cores in total
    // with 0.35 for the source prints 1.75.
    printRow("CPU, both peers without the source (cores)", QString::number(latency.cores - latency.sourceCores, 'f', 2),
             "<= 1 core");
    printRow("round trip \"inputReliable\", 64 B",
             QStringLiteral("p50 %1  p99 %2 ms (n=%3)")
                 .arg(reliable.rtt.p50, 0, 'f', 2)
                 .arg(reliable.rtt.p99, 0, 'f', 2)
                 .arg(reliable.rtt.count),
             "p50 <= 1 ms");
    printRow("round trip \"inputRealtime\", 64 B",
             QStringLiteral("p50 %1  p99 %2 ms (n=%3, lost %4)")
                 .arg(realtime.rtt.p50, 0, 'f', 2)
                 .arg(realtime.rtt.p99, 0, 'f', 2)
                 .arg(realtime.rtt.count)
                 .arg(realtime.lost),
             "p50 <= 1 ms");
    const auto filesRow = [](const ThroughputResult &r) {
        return QStringLiteral("%1 MB/s (%2 MB in %3 s, %4 stalls > 50 ms, longest %5 ms)")
            .arg(r.mbPerSecond, 0, 'f', 1)
            .arg(double(r.receivedBytes) / 1e6, 0, 'f', 1)
            .arg(r.seconds, 0, 'f', 2)
            .arg(r.sendWaitsOver50Ms)
            .arg(r.longestSendWaitMs, 0, 'f', 0);
    };
    printRow("\"files\" 64 KiB messages, no video, first transfer", filesRow(files64Cold), ">= 25 MB/s");
    printRow("\"files\" 64 KiB messages, no video", filesRow(files64), ">= 25 MB/s");
    printRow("\"files\" 16 KiB messages, no video", filesRow(files16), ">= 25 MB/s");
    printRow("\"files\" 64 KiB messages, video running", filesRow(files64Video), ">= 25 MB/s");
    printRow("latency push -> appsink during that transfer", msRow(files64Video.videoLatency), "");
    std::printf("\nLatency is encode -> decode inside the engine: conversion to I420, queue, x264/VP8 encode,\n"
                "payloading, SRTP, UDP over loopback, jitter buffer, depayloading, decode, conversion to BGRx.\n"
                "It excludes screen capture (the source is an appsrc fed from the GUI thread) and painting.\n"
                "CPU is getrusage(RUSAGE_SELF) user+sys over the window divided by wall time.\n");
    std::fflush(stdout);
}

// Sets up the peers, waits until channels and video work, then runs the measurements in turn. The
// result is the process's exit code: 1 when the setup or a recording fails, 0 otherwise, whatever
// the figures are.
QCoro::Task<int> Bench::run()
{
    // Channels and track are added and the viewer's signals connected before negotiate(), so the
    // negotiation covers them and no announcement is missed.
    for (const lumo::HostDataChannelSpec &spec : lumo::hostDataChannels()) {
        m_hostChannels.insert(spec.label, m_pair.host->createDataChannel(spec.label, spec.init));
    }
    m_sender = m_pair.host->addVideoTrack(VideoSourceSpec{QString(), kSize, kFps, VideoCodec::automatic},
                                          QStringLiteral("screen"));
    // A 1080p screen stream: the bitrate a host would allow on a good link.
    RtpEncodingParameters encoding;
    encoding.maxBitrate = 8'000'000;
    encoding.minBitrate = 2'000'000;
    RtpSendParameters parameters;
    parameters.encodings.append(encoding);
    parameters.degradationPreference = QStringLiteral("maintain-resolution");
    co_await m_sender->setParameters(parameters);
    // Frames pass here before the encoder's queue, so encoderToSink includes the waiting time in
    // that queue.
    stampAtPad(m_sender->recordingTee(), "sink", m_beforeEncoder);
    QObject::connect(m_pair.viewer.get(), &PeerConnection::dataChannel, this,
                     [this](DataChannel *channel) { m_viewerChannels.insert(channel->label(), channel); });
    QObject::connect(m_pair.viewer.get(), &PeerConnection::remoteVideoTrack, this, [this](RemoteVideoTrack *track) {
        m_track = track;
        // The view's appsink sits in the same bin as the recording tee.
        GstPtr<GstObject> bin(gst_element_get_parent(track->recordingTee()));
        // Both lookups return a new reference, which GstPtr takes over. If the parent or the
        // element named "frames" is not found, the stamp falls back to the tee's own sink pad.
        GstPtr<GstElement> sink(bin ? gst_bin_get_by_name(GST_BIN(bin.get()), "frames") : nullptr);
        stampAtPad(sink ? sink.get() : track->recordingTee(), "sink", m_atSink);
        QObject::connect(track, &RemoteVideoTrack::frameReady, this, &Bench::onGuiFrame);
    });
    co_await m_pair.negotiate();
    const std::function<bool()> channelsOpen = [this] {
        // Must match the number of entries in hostDataChannels(). The lookups by label further
        // down rely on all of them being present.
        if (m_viewerChannels.size() < 4) {
            return false;
        }
        for (const auto &channel : std::as_const(m_viewerChannels)) {
            if (!channel || channel->state() != DataChannelState::open) {
                return false;
            }
        }
        return true;
    };
    const bool open = co_await waitUntil(channelsOpen, 30s);
    if (!open) {
        std::fprintf(stderr, "data channels did not open\n");
        co_return 1;
    }
    // The remote track appears with the first frame.
    startVideo();
    // Waiting for a frame on the GUI thread as well as the track shows that the whole path works
    // before anything is timed.
    const std::function<bool()> firstFrame = [this] { return m_track && m_guiFrames > 0; };
    if (!co_await waitUntil(firstFrame, 30s)) {
        std::fprintf(stderr, "no video arrived\n");
        co_return 1;
    }
    // measureLatency() starts the video again itself.
    stopVideo();

    std::printf("Measuring video latency (%d frames after %d warm-up frames)...\n", m_measuredFrames, kWarmupFrames);
    std::fflush(stdout);
    const auto latency = co_await measureLatency();
    // Read after a full window of video; empty if the track has gone.
    const QString codec = m_track ? m_track->codecName() : QString();
    if (m_recordingOnly) {
        co_return co_await measureRecording(latency);
    }

    std::printf("Measuring data-channel round trips...\n");
    std::fflush(stdout);
    const auto reliable = co_await measureRtt(m_hostChannels.value(QStringLiteral("inputReliable")),
                                              m_viewerChannels.value(QStringLiteral("inputReliable")), 1000);
    const auto realtime = co_await measureRtt(m_hostChannels.value(QStringLiteral("inputRealtime")),
                                              m_viewerChannels.value(QStringLiteral("inputRealtime")), 1000);

    std::printf("Measuring \"files\" throughput...\n");
    std::fflush(stdout);
    // The first transfer starts SCTP cold (small congestion window); the second one shows the steady rate.
    const auto files64Cold = co_await measureFiles(64 * 1024, false);
    const auto files64 = co_await measureFiles(64 * 1024, false);
    const auto files16 = co_await measureFiles(16 * 1024, false);
    const auto files64Video = co_await measureFiles(64 * 1024, true);

    printReport(Report{latency, reliable, realtime, files64Cold, files64, files16, files64Video, codec});
    co_return 0;
}

// Records on the viewer and then on the host in each round, and takes the difference from a window
// without recording. The parameter is the window run() has just measured; later windows overwrite
// it.
QCoro::Task<int> Bench::measureRecording(LatencyResult without)
{
    // Deletes the recordings when it goes out of scope, so the file sizes have to be read before
    // the return.
    QTemporaryDir folder;
    std::printf("\nRecording at %dx%d %d fps, codec %s (%d frames each window, %d rounds):\n", kSize.width(),
                kSize.height(), kFps, m_track ? qPrintable(m_track->codecName()) : "?", m_measuredFrames, m_rounds);
    // Each recording window is compared with a window without recording just before it, so that the
    // load of a shared machine drifts as little as possible between the two; the medians over the
    // rounds are the figures.
    struct SideFigures {
        std::vector<double> addedP50Ms;
        std::vector<double> addedCores;
        qint64 recordedFrames = 0;
        qint64 pushedFrames = 0;
        qint64 fileBytes = 0;
    };
    // Index 0 is the viewer, index 1 the host; the loops below use the same mapping.
    SideFigures figures[2];
    const auto signedMs = [](double ms) {
        // Only the plus sign has to be added, since a negative number brings its own minus: 1.24
        // becomes "+1.2" and -0.5 becomes "-0.5".
        return QStringLiteral("%1%2").arg(ms >= 0 ? QStringLiteral("+") : QString()).arg(ms, 0, 'f', 1);
    };
    for (int round = 1; round <= m_rounds; ++round) {
        for (const bool onViewer : {true, false}) {
            // The very first recording uses the window passed in. Three rounds thus need five more
            // windows without recording for six with.
            if (round > 1 || !onViewer) {
                without = co_await measureLatency();
            }
            const QString path = folder.filePath(QStringLiteral("%1-%2.webm")
                                                     .arg(onViewer ? QStringLiteral("viewer") : QStringLiteral("host"))
                                                     .arg(round));
            GstElement *tee = onViewer ? (m_track ? m_track->recordingTee() : nullptr) : m_sender->recordingTee();
            // Lives for one pass of the loop, so the recorder is destroyed before the next window
            // without recording begins.
            std::unique_ptr<MediaRecorder> recorder;
            // Noted before the recorder exists, so the total also includes frames pushed outside
            // the measured window, such as those of the 500 ms grace period.
            const quint32 pushedBefore = m_counter;
            try {
                recorder = std::make_unique<MediaRecorder>(tee, path);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "recording could not start: %s\n", error.what());
                co_return 1;
            }
            const LatencyResult with = co_await measureLatency();
            // The frame count and file size are read only once this has finished. The video is
            // already stopped here, so m_counter no longer moves.
            co_await recorder->stop();
            SideFigures &side = figures[onViewer ? 0 : 1];
            const double addedMs = with.pushToGui.p50 - without.pushToGui.p50;
            // The source's share is taken out on both sides: (1.90 - 0.30) with and (1.50 - 0.30)
            // without recording give 0.40 added cores.
            const double addedCores = (with.cores - with.sourceCores) - (without.cores - without.sourceCores);
            side.addedP50Ms.push_back(addedMs);
            side.addedCores.push_back(addedCores);
            side.recordedFrames += recorder->framesEncoded();
            side.pushedFrames += qint64(m_counter - pushedBefore);
            side.fileBytes += QFileInfo(path).size();
            const QString label = QStringLiteral("round %1, %2").arg(round).arg(onViewer ? "viewer" : "host");
            printRow(qPrintable(label + QStringLiteral(": p50 without -> with")),
                     QStringLiteral("%1 -> %2 ms (%3), %4 cores")
                         .arg(without.pushToGui.p50, 0, 'f', 1)
                         .arg(with.pushToGui.p50, 0, 'f', 1)
                         .arg(signedMs(addedMs))
                         .arg(addedCores, 0, 'f', 2),
                     "");
            std::fflush(stdout);
        }
    }
    for (const bool onViewer : {true, false}) {
        const SideFigures &side = figures[onViewer ? 0 : 1];
        const char *name = onViewer ? "viewer records" : "host records";
        printRow(qPrintable(QStringLiteral("%1: added push -> GUI p50, median").arg(QString::fromLatin1(name))),
                 signedMs(percentiles(side.addedP50Ms).p50) + QStringLiteral(" ms"), "within 3 ms");
        printRow(qPrintable(QStringLiteral("%1: added CPU, median (cores)").arg(QString::fromLatin1(name))),
                 QString::number(percentiles(side.addedCores).p50, 'f', 2), "<= 0.6 core");
        // Fewer recorded than pushed: the branch's queue dropped frames while the encoder lagged.
        printRow(qPrintable(QStringLiteral("%1: frames recorded / pushed").arg(QString::fromLatin1(name))),
                 QStringLiteral("%1 / %2").arg(side.recordedFrames).arg(side.pushedFrames), "");
        printRow(
            qPrintable(QStringLiteral("%1: bytes per recorded frame").arg(QString::fromLatin1(name))),
            QStringLiteral("%1 kB").arg(
                side.recordedFrames > 0 ? double(side.fileBytes) / double(side.recordedFrames) / 1e3 : 0.0, 0, 'f', 1),
            "");
    }
    std::fflush(stdout);
    co_return 0;
}

// ---- Ended connections: what stays behind ---------------------------------------------------------
// A share is a connection with the four channels and a 1080p picture that runs for a while; a resume
// is another connection of the same share. After each one both peers close and are destroyed; the
// process's descriptors, threads and resident memory are read before and after.
QCoro::Task<bool> connectAndClose(std::chrono::milliseconds streamFor)
{
    // On the heap so that it can be destroyed at a chosen point, before the coroutine ends.
    auto pair = std::make_unique<lumo::test::RtcPeerPair>();
    QList<QPointer<DataChannel>> channels;
    for (const auto &spec : lumo::hostDataChannels()) {
        channels.append(pair->host->createDataChannel(spec.label, spec.init));
    }
    // This source is a live test pipeline that produces its own pictures, so no timer or pushed
    // frames are needed.
    pair->host->addVideoTrack(
        VideoSourceSpec{QStringLiteral("videotestsrc is-live=true pattern=ball"), QSize(1920, 1080), 30},
        QStringLiteral("screen"));
    // The handlers below refer to this local. They belong to objects of the pair, which is reset
    // while the variable still exists.
    int frames = 0;
    QObject::connect(pair->viewer.get(), &PeerConnection::remoteVideoTrack, pair->viewer.get(),
                     [&frames](RemoteVideoTrack *track) {
                         QObject::connect(track, &RemoteVideoTrack::frameReady, track, [&frames] { ++frames; });
                     });
    co_await pair->negotiate();
    const std::function<bool()> streaming = [&] {
        // Checks the host's ends only; a channel that has been destroyed counts as not open.
        return frames > 0 && std::all_of(channels.begin(), channels.end(), [](const QPointer<DataChannel> &c) {
                   return c && c->state() == DataChannelState::open;
               });
    };
    const bool connected = co_await waitUntil(streaming, 30s);
    co_await QCoro::sleepFor(streamFor);
    pair->viewer->close();
    pair->host->close();
    pair.reset();
    co_return connected;
}

// Freed heap that the allocator still keeps is handed back first, so RSS shows what is still in use.
lumo::test::ProcessResources settledResources()
{
    malloc_trim(0);
    return lumo::test::ProcessResources::now();
}

void printResources(const char *label, const lumo::test::ProcessResources &resources)
{
    // The reading is in KiB, so the printed MB are units of 1024 KiB.
    std::printf("  %-28s fds %4d   threads %4d   RSS %7.1f MB\n", label, resources.fds, resources.threads,
                double(resources.rssKib) / 1024.0);
}

// Compares three readings: after one connection, after the shares and after the resumes. Growth is
// printed beside its goal and does not affect the exit code; only a failing first connection
// returns 1.
QCoro::Task<int> runLeakLoop(int shares, int resumes)
{
    std::printf("Ended connections: %d shares, then %d resumes (1080p30 + 4 channels each)\n", shares, resumes);
    // The first connection loads the plugins and starts GStreamer's shared threads.
    if (!co_await connectAndClose(500ms)) {
        std::fprintf(stderr, "the first connection did not come up\n");
        co_return 1;
    }
    // Leaves time for deferred deletions and ending threads before the reading.
    co_await QCoro::sleepFor(500ms);
    const auto baseline = settledResources();
    printResources("baseline (after one share)", baseline);
    int failed = 0;
    for (int i = 0; i < shares; ++i) {
        // A connection that fails is counted and the loop goes on, so a single failure does not
        // cost the remaining readings.
        failed += co_await connectAndClose(2s) ? 0 : 1;
    }
    co_await QCoro::sleepFor(500ms);
    const auto afterShares = settledResources();
    printResources("after the shares", afterShares);
    for (int i = 0; i < resumes; ++i) {
        failed += co_await connectAndClose(300ms) ? 0 : 1;
    }
    co_await QCoro::sleepFor(1s);
    const auto afterResumes = settledResources();
    printResources("after the resumes", afterResumes);
    // The signed formats show shrinking as well: 15872 KiB more than the baseline prints as +15.5
    // MB.
    std::printf("  growth: fds %+d, threads %+d, RSS %+.1f MB   (goal: fds and threads within 2, RSS within 30 MB)\n",
                afterResumes.fds - baseline.fds, afterResumes.threads - baseline.threads,
                double(afterResumes.rssKib - baseline.rssKib) / 1024.0);
    if (failed > 0) {
        std::printf("  %d connections did not come up\n", failed);
    }
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must happen before QGuiApplication is constructed, since that loads the platform plugin. The
    // offscreen one needs no display; a value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("WebRTC engine benchmark (loopback only)"));
    parser.addHelpOption();
    const QCommandLineOption framesOption(QStringLiteral("frames"), QStringLiteral("Frames to measure (>= 300)."),
                                          QStringLiteral("count"), QStringLiteral("600"));
    const QCommandLineOption megabytesOption(QStringLiteral("megabytes"), QStringLiteral("MB per transfer (>= 64)."),
                                             QStringLiteral("count"), QStringLiteral("64"));
    const QCommandLineOption highWaterOption(QStringLiteral("high-water"),
                                             QStringLiteral("KiB a sender keeps queued on \"files\"."),
                                             QStringLiteral("kib"), QStringLiteral("1024"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Show the engine's log."));
    const QCommandLineOption leaksOption(
        QStringLiteral("leaks"), QStringLiteral("Only count what ended connections leave behind (shares,resumes)."),
        QStringLiteral("shares,resumes"));
    const QCommandLineOption recordingOption(
        QStringLiteral("recording"),
        QStringLiteral("Only compare the picture and the CPU with and without recording."));
    const QCommandLineOption roundsOption(
        QStringLiteral("rounds"), QStringLiteral("With --recording: compare this many times on each side (1-20)."),
        QStringLiteral("count"), QStringLiteral("3"));
    parser.addOptions(
        {framesOption, megabytesOption, highWaterOption, verboseOption, leaksOption, recordingOption, roundsOption});
    // Prints the help or an error for an unknown option and exits by itself, so the code below
    // sees only valid option names.
    parser.process(app);
    if (!parser.isSet(verboseOption)) {
        QLoggingCategory::setFilterRules(QStringLiteral("lumo.*.debug=false\nlumo.*.info=false"));
    }
    if (parser.isSet(leaksOption)) {
        const QStringList counts = parser.value(leaksOption).split(u',');
        // value() yields an empty string for a missing entry and toInt() turns that into 0. So "5"
        // means 5 shares and no resumes, and text that is not a number ends up as 1 share.
        const int shares = std::clamp(counts.value(0).toInt(), 1, 1000);
        const int resumes = std::clamp(counts.value(1).toInt(), 0, 1000);
        return runToExit([shares, resumes] { return runLeakLoop(shares, resumes); });
    }
    // Input that cannot be parsed becomes 0 and is raised to the minimum, here 300, instead of
    // being rejected.
    const int frames = std::clamp(parser.value(framesOption).toInt(), 300, 100000);
    const qint64 megabytes = std::clamp(parser.value(megabytesOption).toLongLong(), qint64(64), qint64(4096));

    const qint64 highWaterKib = std::clamp(parser.value(highWaterOption).toLongLong(), qint64(16), qint64(65536));
    const int rounds = std::clamp(parser.value(roundsOption).toInt(), 1, 20);
    // Converts to bytes: 64 becomes 67108864. The object is declared after app, so it is destroyed
    // while the application still exists, and it outlives the coroutine that runToExit() drives.
    Bench bench(frames, megabytes * 1024 * 1024, highWaterKib * 1024, parser.isSet(recordingOption), rounds);
    return runToExit([&bench] { return bench.run(); });
}
