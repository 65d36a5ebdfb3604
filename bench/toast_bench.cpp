// A peer flooding the host with notices: thousands of toasts asked for in one window, arriving as
// queued events the way network messages do. Prints how long the GUI thread stalled, how many toast
// widgets lived at most and what the flood cost in resident memory. It measures; it doesn't judge.

#include "core/preferences.h"
#include "bench_support.h"
#include "platform/notifications/fake/fake_desktop_notifier.h"
#include "ui/overlay_host.h"
#include "ui/toast_service.h"
#include "ui/toast_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Figures {
    double longestGapMs = 0;
    qsizetype mostToasts = 0;
    double residentGrowthMb = 0;
};

// `distinct` texts, alternating; 2 is a peer toggling its recording.
Figures flood(int count, int distinct)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *host = new lumo::OverlayHost;
    host->setToastService(std::make_shared<lumo::ToastService>(
        lumo::Preferences::openDefault(), std::make_unique<lumo::platform::FakeDesktopNotifier>()));
    layout->addWidget(host);
    auto *page = new QWidget;
    host->setContent(page);
    window.resize(1000, 700);
    window.show();
    QCoreApplication::processEvents();

    const double residentBefore = residentMegabytes();
    Figures figures;
    for (int i = 0; i < count; ++i) {
        QMetaObject::invokeMethod(
            page,
            [page, i, distinct] {
                lumo::showToast(page, QStringLiteral("viewer %1 tarafi kaydi durdurdu.").arg(i % distinct),
                                lumo::ToastType::info);
            },
            Qt::QueuedConnection);
    }
    // A 10 ms tick: the longest gap between two ticks is how long the window did not answer.
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        figures.longestGapMs = std::max(figures.longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        figures.mostToasts = std::max(figures.mostToasts, host->findChildren<lumo::ToastView *>().size());
        figures.residentGrowthMb = std::max(figures.residentGrowthMb, residentMegabytes() - residentBefore);
    });
    tick.start();
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    constexpr int kCount = 3000;
    std::printf("Toast flood: %d toasts asked for in one window within one event-loop turn\n\n", kCount);
    std::printf("  %-34s %-18s %-14s %s\n", "flood", "longest stall", "most toasts", "resident growth");
    for (const auto &[name, distinct] :
         {std::pair{"record toggles (2 texts)", 2}, std::pair{"every text new", kCount}}) {
        const Figures f = flood(kCount, distinct);
        std::printf("  %-34s %-18s %-14lld %.1f MB\n", name,
                    qPrintable(QStringLiteral("%1 ms").arg(f.longestGapMs, 0, 'f', 1)),
                    static_cast<long long>(f.mostToasts), f.residentGrowthMb);
    }
    return 0;
}
