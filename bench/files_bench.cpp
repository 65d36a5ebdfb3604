// Files over the "files" channel between two peers on loopback, video off: throughput of one
// 80 MiB transfer host -> viewer (offer auto-accepted, written to disk on arrival) and how much the
// process's peak memory grew meanwhile. Measures and prints; it never passes or fails.
#include "bench_support.h"
#include "platform/folder_picker/fake/fake_folder_picker.h"
#include "remote/channels/file_transfer.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/session_banner_state.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

using namespace lumo;

namespace {

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QCoro::Task<int> run()
{
    QTemporaryDir sources;
    QTemporaryDir hostDownloads;
    QTemporaryDir viewerDownloads;
    const QString path = sources.filePath(QStringLiteral("bench.bin"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QRandomGenerator random{7};
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = kMaxStreamBytes; left > 0; left -= block.size()) {
            random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            file.write(block.constData(), std::min<qint64>(left, block.size()));
        }
    }
    PeerLink host(PeerLink::Side::host, rtc::RtcConfiguration{});
    PeerLink viewer(PeerLink::Side::viewer, rtc::RtcConfiguration{});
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
    receiver.setLimits(FileTransfer::kDefaultMaxFileBytes, true);
    sender.attach(&host);
    receiver.attach(&viewer);

    host.createChannels();
    const rtc::SessionDescription offer = co_await host.peer()->createOffer();
    co_await host.peer()->setLocalDescription(offer);
    co_await viewer.applyRemoteDescription(offer);
    const rtc::SessionDescription answer = co_await viewer.peer()->createAnswer();
    co_await viewer.peer()->setLocalDescription(answer);
    co_await host.applyRemoteDescription(answer);
    const std::function<bool()> channelsOpen = [&] {
        return host.isOpen(PeerChannel::files) && viewer.isOpen(PeerChannel::files);
    };
    if (!co_await bench::waitUntil(channelsOpen, std::chrono::milliseconds(20000))) {
        std::fprintf(stderr, "files channels did not open\n");
        co_return 1;
    }

    QString written;
    QObject::connect(&receiver, &FileTransfer::fileReceived, &receiver, [&](const QString &p) { written = p; });
    const long rssBefore = peakRssKb();
    const double start = bench::nowMs();
    const bool sent = co_await sender.sendFile(path);
    const std::function<bool()> arrived = [&] { return !written.isEmpty(); };
    co_await bench::waitUntil(arrived, std::chrono::milliseconds(60000));
    const double elapsedMs = bench::nowMs() - start;
    const long rssAfter = peakRssKb();
    const bool same = !written.isEmpty() && QFile(written).size() == kMaxStreamBytes;
    std::printf("files host->viewer, video off: %.1f MB/s (%lld bytes in %.0f ms), sent=%d whole=%d\n",
                double(kMaxStreamBytes) / 1e6 / (elapsedMs / 1e3), static_cast<long long>(kMaxStreamBytes), elapsedMs,
                int(sent), int(same));
    std::printf("peak memory growth of the process (both sides): %.1f MiB\n", double(rssAfter - rssBefore) / 1024.0);
    host.close();
    viewer.close();
    co_return sent &&same ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::runToExit(run);
}
