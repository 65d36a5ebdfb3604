// The dashboard as the user meets it: page opened -> first paint of its line chart (empty, then with
// the first reading), over repeated first visits, and the process's resident memory over 100 refresh
// cycles with the page shown (each cycle a new reading and a new range, so the chart is replaced
// every time). The dev backend runs as a child process on loopback. It measures; it doesn't judge.

#include "bench_peers.h"
#include "bench_support.h"

#include "core/api_client.h"
#include "core/json.h"
#include "portal/dashboard_api.h"
#include "portal/dashboard_page.h"
#include "portal/dashboard_store.h"
#include "portal/session_line_chart.h"
#include "ui/theme.h"

#include <QApplication>
#include <QChartView>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace lumo;
using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

constexpr int kOpenings = 20;
constexpr int kRefreshCycles = 100;

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Notes when a widget gets its first paint event.
class FirstPaint final : public QObject {
public:
    std::optional<double> at;
    bool armed = true;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && armed && !at) {
            at = nowMs();
        }
        return QObject::eventFilter(watched, event);
    }
};

QCoro::Task<bool> scriptStats(QNetworkAccessManager &network, QString baseUrl, int devices, int sessions)
{
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/__test/script")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const Json body{{"method", "GET"},
                    {"path", "/api/dashboard/stats"},
                    {"status", 200},
                    {"body", Json{{"connectedDevices", devices}, {"activeSessions", sessions}}}};
    std::unique_ptr<QNetworkReply> reply(network.post(request, dumpJsonBytes(body)));
    co_await qCoro(reply.get()).waitForFinished();
    co_return reply->error() == QNetworkReply::NoError;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QCoro::Task<int> run()
{
    Backend backend;
    const std::optional<QString> baseUrl = backend.start(false, {QStringLiteral("--test")});
    if (!baseUrl) {
        std::fprintf(stderr, "the dev backend did not start\n");
        co_return 1;
    }
    QNetworkAccessManager network;
    network.setAutoDeleteReplies(false);
    auto client = std::make_shared<ApiClient>(network);
    client->setBaseUrl(*baseUrl);
    auto store = std::make_shared<DashboardStore>(std::make_shared<DashboardApi>(client));
    ThemeController theme;

    if (!co_await scriptStats(network, *baseUrl, 12, 3)) {
        std::fprintf(stderr, "could not script the statistics route\n");
        co_return 1;
    }

    std::vector<double> emptyPaint;
    std::vector<double> dataPaint;
    for (int i = 0; i < kOpenings; ++i) {
        // A first visit each time: a store without readings, as after start-up.
        auto fresh = std::make_shared<DashboardStore>(std::make_shared<DashboardApi>(client));
        FirstPaint first;
        FirstPaint withData;
        withData.armed = false;
        const double opened = nowMs();
        auto page = std::make_unique<DashboardPage>(theme, fresh, DashboardActions{});
        page->lineChart()->chartView()->viewport()->installEventFilter(&first);
        // The page's own first load lands: from then on the next paint shows the reading.
        QObject::connect(fresh.get(), &DashboardStore::changed, &withData, [&withData, &page] {
            withData.armed = true;
            page->lineChart()->chartView()->viewport()->installEventFilter(&withData);
        });
        page->resize(1280, 900);
        page->show();
        if (co_await waitUntil([&first] { return first.at.has_value(); }, 5s, 1ms)) {
            emptyPaint.push_back(*first.at - opened);
        }
        if (co_await waitUntil([&withData] { return withData.at.has_value(); }, 5s, 1ms)) {
            dataPaint.push_back(*withData.at - opened);
        }
        page.reset();
        settle();
    }
    const Percentiles empty = percentiles(emptyPaint);
    const Percentiles data = percentiles(dataPaint);
    std::printf("dashboard: page opened -> first chart paint (%d first visits, offscreen; loaded machine)\n",
                kOpenings);
    std::printf("  empty chart    p50 %.1f ms  p95 %.1f ms  max %.1f ms\n", empty.p50, empty.p95, empty.max);
    std::printf("  first reading  p50 %.1f ms  p95 %.1f ms  max %.1f ms\n", data.p50, data.p95, data.max);

    auto page = std::make_unique<DashboardPage>(theme, store, DashboardActions{});
    page->resize(1280, 900);
    page->show();
    settle();
    std::vector<std::pair<int, double>> resident;
    for (int cycle = 1; cycle <= kRefreshCycles; ++cycle) {
        if (!co_await scriptStats(network, *baseUrl, 40, cycle % 9)) {
            std::fprintf(stderr, "could not script the statistics route\n");
            co_return 1;
        }
        co_await store->loadDashboardStats();
        page->setRangeIndex(cycle % int(kDashboardRanges.size()));
        co_await QCoro::sleepFor(2ms);
        settle();
        if (cycle == 1 || cycle == 10 || cycle == 50 || cycle == 100) {
            resident.emplace_back(cycle, residentMegabytes());
        }
    }
    std::printf("dashboard: resident memory over %d refresh cycles (goal: flat)\n", kRefreshCycles);
    for (const auto &[cycle, megabytes] : resident) {
        std::printf("  after %3d cycles  %.1f MB\n", cycle, megabytes);
    }
    std::printf("  growth from cycle 10 to 100: %+.1f MB\n", resident.back().second - resident[1].second);
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The page is closed and opened again; the bench ends on its own.
    QApplication::setQuitOnLastWindowClosed(false);
    return runToExit(run);
}
