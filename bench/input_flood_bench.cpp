// A hostile viewer's wheel flood on the host's input path: messages arrive from another thread the
// way the engine posts them, while a probe timer on the GUI thread measures how late it fires. Run
// under a display (xvfb-run) to inject through XTest as a real host does; without one the
// injector records into memory.
#include "bench_support.h"

#include "platform/input/fake/recording_user32_input.h"
#include "platform/input/user32_input.h"
#include "remote/session/host_input_channel.h"
#include "remote/session/input_injector.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace lumo;
using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

// Current resident size, not the peak: the second field of statm counts resident pages, so 25600
// pages of 4096 bytes give 100 MB. Returns 0 if the file can't be read.
double rssMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

struct Options {
    int rate = 8000; // messages per second
    int seconds = 10;
    // Size of each scroll; the feeder flips the sign on every other message.
    double dy = 1e9;
};

// Floods the input route for the set time, then waits for the backlog to be handled. The event
// loop of the calling thread handles both the messages and the probe timer, so time spent in
// onMessage() shows up as a late tick. The backend must outlive the call.
QCoro::Task<int> run(Options options, platform::User32Input *backend)
{
    InputInjector injector(*backend);
    auto route = std::make_unique<HostInputRoute>(injector);
    // Declared after the route, so it is destroyed first. Qt drops calls still queued for a
    // destroyed object, so none can reach the route after it is gone.
    QObject receiver;

    constexpr auto kProbeInterval = 10ms;
    std::vector<double> lateness;
    double lastTick = nowMs();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeInterval);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = nowMs();
        // Lateness is the gap since the previous tick minus the interval: ticks 37 ms apart count
        // as 27 ms late. A tick that comes early counts as 0.
        lateness.push_back(std::max(0.0, now - lastTick - double(kProbeInterval.count())));
        lastTick = now;
    });
    probe.start();

    std::atomic<qint64> delivered{0};
    const qint64 total = qint64(options.rate) * options.seconds;
    const double rssBefore = rssMb();
    const double start = nowMs();
    // Captures run()'s locals by reference, so it has to be joined before run() returns.
    std::thread feeder([&] {
        const auto begin = Clock::now();
        for (qint64 i = 0; i < total; ++i) {
            // The signs alternate, so scrolls cancel out in pairs. The default is written as
            // 1e+09, which is a valid JSON number.
            const QByteArray message = QByteArrayLiteral("{\"type\":\"scroll\",\"dy\":") +
                                       QByteArray::number(i % 2 == 0 ? options.dy : -options.dy) + '}';
            // The call is queued to the thread that receiver lives on, and the feeder never waits
            // for it. The message is captured by value because the feeder's own variable is gone
            // by the time the call runs.
            QMetaObject::invokeMethod(
                &receiver,
                [&route, &delivered, message] {
                    route->onMessage(message, false, {});
                    delivered.fetch_add(1);
                },
                Qt::QueuedConnection);
            // Each deadline is counted from the start, not from the previous message, so a late
            // post is caught up instead of lowering the rate. At 8000 per second message 8 is due
            // at 1000 µs. The product needs the 64 bits of i: it passes the range of an int after
            // 2147 messages.
            std::this_thread::sleep_until(begin + std::chrono::microseconds(i * 1000000 / options.rate));
        }
    });
    // Ends by the clock, however many messages have been handled. The 5 s on top leave room for an
    // event loop that is running late.
    const bool fed = co_await waitUntil([&] { return nowMs() - start >= options.seconds * 1000.0; },
                                        std::chrono::seconds(options.seconds + 5));
    (void)fed;
    // Splits the samples: those before this index belong to the flood, later ones to the backlog.
    const std::size_t floodSamples = lateness.size();
    const double floodEnd = nowMs();
    const double rssPeak = rssMb();
    // How long until everything the flood left behind has been handled.
    const bool settled = co_await waitUntil([&] { return delivered.load() == total; }, 120s);
    const double settleMs = nowMs() - floodEnd;
    // If the wait above gave up, this blocks until the feeder has posted its last message.
    feeder.join();
    probe.stop();

    std::vector<double> duringFlood(lateness.begin(), lateness.begin() + qsizetype(floodSamples));
    const Percentiles p = percentiles(duringFlood);
    std::printf("input flood: %d msg/s for %d s, dy=%g\n", options.rate, options.seconds, options.dy);
    // 10 s at a 10 ms interval should give 1000 ticks. Qt doesn't make up for missed timeouts, so
    // a blocked thread shows as fewer ticks as well as later ones.
    std::printf("  UI probe lateness during the flood: p50 %.1f ms, p95 %.1f ms, max %.1f ms (%zu ticks, %lld "
                "expected)\n",
                p.p50, p.p95, p.max, p.count, qint64(options.seconds) * 1000 / kProbeInterval.count());
    // Takes in the backlog phase too, where one long stall would not show in the flood's own
    // figures.
    const Percentiles all = percentiles(lateness);
    std::printf("  UI probe lateness until settled: max %.1f ms\n", all.max);
    std::printf("  settled %s %.0f ms after the flood; handled %lld of %lld messages\n", settled ? "" : "NOT (gave up)",
                settleMs, qint64(delivered.load()), total);
    // The second reading was taken before the backlog was handled, so it includes messages still
    // waiting in the event queue.
    std::printf("  RSS %.0f MB before, %.0f MB at the flood's end\n", rssBefore, rssPeak);
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Host input under a viewer's wheel flood"));
    parser.addHelpOption();
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Messages per second."),
                                        QStringLiteral("count"), QStringLiteral("8000"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Flood length."),
                                           QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption dyOption(QStringLiteral("dy"), QStringLiteral("Wheel notches per message."),
                                      QStringLiteral("notches"), QStringLiteral("1e9"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Record into memory instead of injecting on the display."));
    parser.addOptions({rateOption, secondsOption, dyOption, recordOption});
    parser.process(app);
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.*.debug=false\nlumo.*.info=false"));

    Options options;
    // The lower bound also keeps the feeder from dividing by zero: text that isn't a number
    // becomes 0 and is raised to 1.
    options.rate = std::clamp(parser.value(rateOption).toInt(), 1, 100000);
    options.seconds = std::clamp(parser.value(secondsOption).toInt(), 1, 120);
    options.dy = parser.value(dyOption).toDouble();

    std::unique_ptr<platform::User32Input> backend;
    // XTest needs an X display, so without DISPLAY the recording backend is used even if it wasn't
    // asked for.
    if (parser.isSet(recordOption) || qEnvironmentVariableIsEmpty("DISPLAY")) {
        backend = std::make_unique<platform::RecordingUser32Input>();
        std::printf("injecting into memory\n");
    } else {
        backend = platform::createSystemUser32Input();
        std::printf("injecting through XTest on %s\n", qPrintable(qEnvironmentVariable("DISPLAY")));
    }
    // The backend belongs to main(), so it outlives the injector that run() builds on it.
    return runToExit([&] { return run(options, backend.get()); });
}
