// Files over the "files" channel between two peers on loopback: throughput of one 80 MiB transfer
// host -> viewer (offer auto-accepted, written to disk on arrival) and how much the process's peak
// memory grew meanwhile. With --video a 1080p30 picture streams host -> viewer as well, and the
// picture's latency (pushed on the host's GUI thread -> frame on the viewer's GUI thread, where the
// page paints it) is measured before and during the transfer. Measures and prints; it never passes
// or fails.
#include "bench_support.h"
#include "video_probe.h"
#include "platform/folder_picker/fake/fake_folder_picker.h"
#include "remote/channels/file_transfer.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/rtc/video_sender.h"
#include "remote/session/session_banner_state.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

using namespace lumo;
using namespace std::chrono_literals;

namespace {

// The picture size and rate are used twice, for the synthetic screen and for the track's source
// spec, so both ends of the video path agree on them.
constexpr QSize kVideoSize{1920, 1080};
constexpr int kFps = 30;

// Reads the process's highest resident size so far, which Linux gives in kilobytes. The mark never
// falls, so the difference of two readings is growth beyond the earlier peak: memory that is freed
// and used again below that peak adds nothing.
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The synthetic screen pushed at 30 fps, stamped when pushed and when its frame reaches the
// viewer's GUI thread.
class VideoProbe final : public QObject {
public:
    // Drives the picture from the calling thread's event loop. The sender is kept as a plain
    // pointer, so it has to live until stop() or until the probe is destroyed. The interval is a
    // whole number of milliseconds: 1000 / 30 gives 33, slightly faster than 30 fps.
    void start(rtc::VideoSender *sender)
    {
        m_sender = sender;
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1000 / kFps);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Only the number drawn into the picture wraps at 2^kCounterBits. m_counter itself
            // runs on, which lets run() wait for a later value with a plain >=.
            const quint32 counter = m_counter++ % (1u << bench::kCounterBits);
            const QImage image = m_source.frame(counter);
            // Stamped after the image is drawn and before it is pushed, so the latency leaves out
            // the drawing but includes all the sender's work.
            m_pushed.record(counter, bench::nowMs());
            m_sender->pushFrame(image);
        });
        m_timer.start();
    }
    void watch(rtc::RemoteVideoTrack *track)
    {
        m_track = track;
        QObject::connect(track, &rtc::RemoteVideoTrack::frameReady, this, [this] {
            // The time is taken before the counter is read out of the image, so the cost of
            // reading it isn't added to the latency.
            const double at = bench::nowMs();
            // Counts frames even when their counter can't be read. Such a frame shows that video
            // flows but leaves no arrival stamp.
            ++m_shown;
            if (m_track) {
                if (const auto counter = bench::readCounter(m_track->latestFrame())) {
                    m_atGui.record(*counter, at);
                }
            }
        });
    }
    void stop() { m_timer.stop(); }
    [[nodiscard]] quint32 counter() const { return m_counter; }
    [[nodiscard]] qint64 shown() const { return m_shown; }
    // Matches push and arrival stamps by counter over the given range. Both come from the same
    // clock in one process, so there is no offset to correct. Call it some time after the last
    // push, or the newest frames have no arrival stamp yet.
    [[nodiscard]] bench::Percentiles latency(quint32 first, quint32 last) const
    {
        return bench::percentiles(bench::latencies(m_pushed, m_atGui, first, last));
    }

private:
    bench::ScreenSource m_source{kVideoSize};
    rtc::VideoSender *m_sender = nullptr;
    // Becomes null when the track is destroyed, which the frameReady handler checks before it asks
    // for a frame.
    QPointer<rtc::RemoteVideoTrack> m_track;
    QTimer m_timer;
    quint32 m_counter = 0;
    qint64 m_shown = 0;
    bench::Stamps m_pushed;
    bench::Stamps m_atGui;
};

QString msRow(const bench::Percentiles &p)
{
    return QStringLiteral("p50 %1  p95 %2  p99 %3 ms (n=%4)")
        .arg(p.p50, 0, 'f', 1)
        .arg(p.p95, 0, 'f', 1)
        .arg(p.p99, 0, 'f', 1)
        .arg(p.count);
}

// Builds both peers in this process, connects them by direct calls, measures the picture alone if
// asked, then times one file. Returns 1 when the channels or the video don't come up or the file
// doesn't arrive intact; the measured figures don't change the result.
QCoro::Task<int> run(bool withVideo, int baselineFrames)
{
    QTemporaryDir sources;
    QTemporaryDir hostDownloads;
    QTemporaryDir viewerDownloads;
    const QString path = sources.filePath(QStringLiteral("bench.bin"));
    QCryptographicHash sourceHash(QCryptographicHash::Sha256);
    {
        // The inner scope closes the file, which flushes its buffer, before sendFile() gets the
        // path.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The fixed seed makes each run send the same bytes, and random bytes can't gain speed
        // from compression along the way.
        QRandomGenerator random{7};
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = kMaxStreamBytes; left > 0; left -= block.size()) {
            random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            // The last block is cut to what remains, so the file is exactly kMaxStreamBytes long
            // even if that isn't a multiple of 1 MiB. The hash takes the same n bytes as the file.
            const qint64 n = std::min<qint64>(left, block.size());
            file.write(block.constData(), n);
            sourceHash.addData(QByteArrayView(block.constData(), n));
        }
    }
    PeerLink host(PeerLink::Side::host, rtc::RtcConfiguration{});
    PeerLink viewer(PeerLink::Side::viewer, rtc::RtcConfiguration{});
    // These two connections stand in for the signalling server. They are made before any
    // description is set, because candidates start to appear once a local description is. spawn()
    // is needed because a slot can't co_await.
    QObject::connect(&host, &PeerLink::localCandidate, &viewer, [&](const rtc::IceCandidateInit &c) {
        spawn(viewer.addRemoteCandidate(PendingIceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex}));
    });
    QObject::connect(&viewer, &PeerLink::localCandidate, &host, [&](const rtc::IceCandidateInit &c) {
        spawn(host.addRemoteCandidate(PendingIceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex}));
    });
    platform::FakeFolderPicker hostPicker;
    platform::FakeFolderPicker viewerPicker;
    hostPicker.downloads = hostDownloads.path().toStdString();
    viewerPicker.downloads = viewerDownloads.path().toStdString();
    FileTransferPrompts prompts;
    SessionBannerState hostBanner;
    SessionBannerState viewerBanner;
    FileTransfer sender(PeerLink::Side::host, prompts, hostPicker, hostBanner);
    FileTransfer receiver(PeerLink::Side::viewer, prompts, viewerPicker, viewerBanner);
    // The second argument lets the receiver take the offer without asking. Nothing here answers
    // the prompts, so an offer that asked would wait in vain.
    receiver.setLimits(FileTransfer::kDefaultMaxFileBytes, true);
    sender.attach(&host);
    receiver.attach(&viewer);

    // Declared after the two links, so it is destroyed before them: on an early return its timer
    // is gone before the sender it pushes to.
    VideoProbe video;
    rtc::VideoSender *videoSender = nullptr;
    if (withVideo) {
        // The track is added before createOffer(), so the first offer already describes it and no
        // second negotiation is needed.
        videoSender = host.peer()->addVideoTrack(
            rtc::VideoSourceSpec{QString(), kVideoSize, kFps, rtc::VideoCodec::automatic}, QStringLiteral("screen"));
        // A 1080p screen stream: the bitrate a host would allow on a good link.
        rtc::RtpEncodingParameters encoding;
        // In bits per second: 8'000'000 is 1 MB/s, little beside the 20 MB/s the file should reach
        // with video on.
        encoding.maxBitrate = 8'000'000;
        encoding.minBitrate = 2'000'000;
        rtc::RtpSendParameters parameters;
        parameters.encodings.append(encoding);
        // When bandwidth or CPU runs short, frames are dropped and the picture keeps its 1080p
        // size.
        parameters.degradationPreference = QStringLiteral("maintain-resolution");
        co_await videoSender->setParameters(parameters);
        // Connected before the viewer applies the offer, since its track can appear from then on.
        // The signal can also carry null, which is ignored.
        QObject::connect(&viewer, &PeerLink::remoteTrackChanged, &video, [&video](rtc::RemoteVideoTrack *track) {
            if (track != nullptr) {
                video.watch(track);
            }
        });
    }

    // Channels have to exist before createOffer() too, so that the offer has a data section. Only
    // the host creates them.
    host.createChannels();
    const rtc::SessionDescription offer = co_await host.peer()->createOffer();
    co_await host.peer()->setLocalDescription(offer);
    co_await viewer.applyRemoteDescription(offer);
    const rtc::SessionDescription answer = co_await viewer.peer()->createAnswer();
    co_await viewer.peer()->setLocalDescription(answer);
    co_await host.applyRemoteDescription(answer);
    // Both ends are checked because one can open a little before the other.
    const std::function<bool()> channelsOpen = [&] {
        return host.isOpen(PeerChannel::files) && viewer.isOpen(PeerChannel::files);
    };
    if (!co_await bench::waitUntil(channelsOpen, std::chrono::milliseconds(20000))) {
        std::fprintf(stderr, "files channels did not open\n");
        co_return 1;
    }

    bench::Percentiles before;
    if (withVideo) {
        video.start(videoSender);
        const std::function<bool()> flowing = [&video] { return video.shown() > 0; };
        if (!co_await bench::waitUntil(flowing, 30s)) {
            std::fprintf(stderr, "no video arrived\n");
            co_return 1;
        }
        // Warm up (encoder bitrate, jitter buffer), then the picture alone.
        const quint32 warm = video.counter() + 90;
        co_await bench::waitUntil([&video, warm] { return video.counter() >= warm; }, 60s);
        // The baseline is a range of frame counters, not a time span. The default of 300 frames at
        // 33 ms each takes about 10 s.
        const quint32 first = video.counter();
        const quint32 last = first + quint32(baselineFrames);
        co_await bench::waitUntil([&video, last] { return video.counter() >= last; }, 120s);
        // Gives the last frames of the range time to be encoded, sent and decoded, or the slowest
        // would be missing from the percentiles.
        co_await QCoro::sleepFor(500ms);
        before = video.latency(first, last);
    }

    QString written;
    // Connected before sending starts, so the arrival can't be missed. A non-empty path is what
    // marks the file as received.
    QObject::connect(&receiver, &FileTransfer::fileReceived, &receiver, [&](const QString &p) { written = p; });
    // Read after the links and the video are running, so their memory isn't counted as the
    // transfer's.
    const long rssBefore = peakRssKb();
    const quint32 firstDuring = video.counter();
    const double start = bench::nowMs();
    // This coroutine resumes on the GUI thread, so the calling thread's CPU time is that of both
    // sides' file logic.
    const double guiCpuStart = bench::threadCpuMs();
    const double cpuStart = bench::processCpuMs();
    const bool sent = co_await sender.sendFile(path);
    // The sender being done doesn't mean the receiver is. The clock runs until the viewer reports
    // the file; after 120 s without it the path stays empty and the run returns 1.
    const std::function<bool()> arrived = [&] { return !written.isEmpty(); };
    co_await bench::waitUntil(arrived, std::chrono::milliseconds(120000));
    // The clocks are read before the received file is hashed, so the check below costs the figures
    // nothing.
    const double elapsedMs = bench::nowMs() - start;
    const double guiCpuMs = bench::threadCpuMs() - guiCpuStart;
    const double cpuMs = bench::processCpuMs() - cpuStart;
    const quint32 lastDuring = video.counter();
    const long rssAfter = peakRssKb();
    bool same = false;
    if (!written.isEmpty()) {
        QFile file(written);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        same = file.open(QIODevice::ReadOnly) && hash.addData(&file) && hash.result() == sourceHash.result();
    }
    if (withVideo) {
        // Same pause as after the baseline. lastDuring is already fixed, so frames pushed during
        // the pause aren't part of the range.
        co_await QCoro::sleepFor(500ms);
        video.stop();
    }
    // Decimal megabytes: 80 MiB is 83,886,080 bytes, so 2000 ms gives 41.9 MB/s. The goal is lower
    // with video on.
    std::printf("files host->viewer, video %s: %.1f MB/s (%lld bytes in %.0f ms), sent=%d same SHA-256=%d   goal >= "
                "%d MB/s\n",
                withVideo ? "1080p30 on" : "off", double(kMaxStreamBytes) / 1e6 / (elapsedMs / 1e3),
                static_cast<long long>(kMaxStreamBytes), elapsedMs, int(sent), int(same), withVideo ? 20 : 30);
    std::printf("peak memory growth of the process (both sides): %.1f MiB   goal <= 200 MiB per side\n",
                double(rssAfter - rssBefore) / 1024.0);
    const double mebibytes = double(kMaxStreamBytes) / (1024.0 * 1024.0);
    std::printf("CPU per MiB: GUI thread (both sides' file logic) %.2f ms, whole process %.2f ms\n",
                guiCpuMs / mebibytes, cpuMs / mebibytes);
    if (withVideo) {
        const bench::Percentiles during = video.latency(firstDuring, lastDuring);
        std::printf("picture push -> viewer GUI, video alone:     %s\n", qPrintable(msRow(before)));
        std::printf("picture push -> viewer GUI, during transfer: %s\n", qPrintable(msRow(during)));
        std::printf("p95 rise: %.1f ms   goal <= 10 ms\n", during.p95 - before.p95);
    }
    host.close();
    viewer.close();
    co_return sent &&same ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QGuiApplication is constructed, which picks the platform plugin. A
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("File transfer benchmark (loopback only)"));
    parser.addHelpOption();
    const QCommandLineOption videoOption(QStringLiteral("video"),
                                         QStringLiteral("Stream a 1080p30 picture during the transfer."));
    const QCommandLineOption framesOption(QStringLiteral("baseline-frames"),
                                          QStringLiteral("Frames of picture alone to compare with (>= 90)."),
                                          QStringLiteral("count"), QStringLiteral("300"));
    parser.addOptions({videoOption, framesOption});
    parser.process(app);
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.*.debug=false\nlumo.*.info=false"));
    const bool withVideo = parser.isSet(videoOption);
    // Text that isn't a number becomes 0 and is raised to 90.
    const int frames = std::clamp(parser.value(framesOption).toInt(), 90, 100000);
    return bench::runToExit([withVideo, frames] { return run(withVideo, frames); });
}
