// Clipboard text between two real peer links on loopback: what one poll tick costs the GUI thread
// (clipboard read, checks, encoding, send) and how long a text takes from that tick to the other
// side's clipboard, for short, 1 KiB and near-limit texts. The host reads the desktop's clipboard
// through the system seam (under xvfb-run: the X11 CLIPBOARD selection); the viewer writes into
// memory. The up-to-500 ms wait for the next tick is by design and not part of the figures.
#include "bench_support.h"

#include "platform/clipboard/fake/fake_text_clipboard.h"
#include "platform/clipboard/text_clipboard.h"
#include "remote/channels/clipboard_sync.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/peer_connection.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace lumo;
using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 200;

QCoro::Task<> negotiate(PeerLink &host, PeerLink &viewer)
{
    host.createChannels();
    const rtc::SessionDescription offer = co_await host.peer()->createOffer();
    co_await host.peer()->setLocalDescription(offer);
    if (!co_await viewer.applyRemoteDescription(offer)) {
        throw std::runtime_error("offer not applied");
    }
    const rtc::SessionDescription answer = co_await viewer.peer()->createAnswer();
    co_await viewer.peer()->setLocalDescription(answer);
    if (!co_await host.applyRemoteDescription(answer)) {
        throw std::runtime_error("answer not applied");
    }
}

QCoro::Task<int> run()
{
    PeerLink host(PeerLink::Side::host, rtc::RtcConfiguration{});
    PeerLink viewer(PeerLink::Side::viewer, rtc::RtcConfiguration{});
    QObject::connect(&host, &PeerLink::localCandidate, &viewer, [&viewer](const rtc::IceCandidateInit &c) {
        spawn(viewer.addRemoteCandidate(PendingIceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex}));
    });
    QObject::connect(&viewer, &PeerLink::localCandidate, &host, [&host](const rtc::IceCandidateInit &c) {
        spawn(host.addRemoteCandidate(PendingIceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex}));
    });

    const std::unique_ptr<platform::TextClipboard> desktop = platform::createSystemTextClipboard();
    platform::FakeTextClipboard memory;
    const auto both = [] { return ClipboardDirections{.maySend = true, .mayWrite = true}; };
    ClipboardSync hostSync(desktop.get(), both);
    ClipboardSync viewerSync(&memory, both);
    hostSync.attach(&host);
    viewerSync.attach(&viewer);
    co_await negotiate(host, viewer);
    if (!co_await waitUntil(
            [&] { return host.isOpen(PeerChannel::clipboard) && viewer.isOpen(PeerChannel::clipboard); }, 15s)) {
        std::fprintf(stderr, "clipboard channel did not open\n");
        co_return 1;
    }
    // Only the ticks measured here run.
    hostSync.detach();
    viewerSync.detach();
    hostSync.attach(&host);
    viewerSync.attach(&viewer);

    std::printf("platform %s, %d rounds per size\n", qPrintable(QGuiApplication::platformName()), kRounds);
    std::printf("%-10s %28s %36s\n", "text", "tick ms p50 / p95 / max", "tick-to-written ms p50 / p95 / max");
    const std::pair<const char *, qsizetype> sizes[] = {{"short", 16}, {"1 KiB", 1024}, {"~64 KiB", 65000}};
    for (const auto &[name, size] : sizes) {
        std::vector<double> ticks;
        std::vector<double> deliveries;
        for (int round = 0; round < kRounds; ++round) {
            QString text = QString::number(round) + QLatin1Char(' ');
            text += QString(size - text.size(), QLatin1Char('x'));
            desktop->setText(text.toStdU16String());
            const double start = nowMs();
            hostSync.poll();
            ticks.push_back(nowMs() - start);
            if (!co_await waitUntil([&] { return memory.current() == text.toStdU16String(); }, 5s, 0ms)) {
                std::fprintf(stderr, "text of %lld characters never arrived\n", static_cast<long long>(size));
                co_return 1;
            }
            deliveries.push_back(nowMs() - start);
        }
        const Percentiles tick = percentiles(ticks);
        const Percentiles delivery = percentiles(deliveries);
        std::printf("%-10s %12.3f / %6.3f / %6.3f %18.3f / %6.3f / %6.3f\n", name, tick.p50, tick.p95, tick.max,
                    delivery.p50, delivery.p95, delivery.max);
    }
    hostSync.detach();
    viewerSync.detach();
    host.close();
    viewer.close();
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.*.info=false"));
    return runToExit(&run);
}
