// The viewer workspace's start view left alone: no tab open, the saved clients listed as cards, each
// with its sweeping band of light. What does the idle page cost? CPU of the whole process as a
// percentage of one core over a quiet stretch, for a few list lengths, on a real X display (Xvfb).
// Nothing leaves the machine: the ads ask a closed loopback port. It measures; it doesn't judge.

#include "bench_support.h"

#include "core/ad_registry.h"
#include "core/api_client.h"
#include "core/preferences.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/workspace/saved_client_card.h"
#include "remote/workspace/saved_clients.h"
#include "remote/workspace/saved_clients_store.h"
#include "remote/workspace/viewer_workspace_page.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <cstdio>

using namespace lumo;
using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

constexpr auto kSettle = 2s;
constexpr auto kMeasure = 10s;

QString historyOf(int count)
{
    QString json = QStringLiteral("[");
    for (int i = 0; i < count; ++i) {
        const QString code = QString::number(1000000 + i * 7919);
        json += QStringLiteral(R"(%1{"code":"%2","name":"Cihaz %2","date":"2026-12-01 10:%3","isFavorite":%4})")
                    .arg(i == 0 ? QString() : QStringLiteral(","), code)
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 5 == 0 ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return json + QStringLiteral("]");
}

struct Figure {
    int cards = 0;
    int shownCards = 0;
    double corePercent = 0;
};

QCoro::Task<Figure> measure(int clients, std::shared_ptr<ApiClient> client)
{
    const std::shared_ptr<Preferences> preferences = Preferences::openDefault();
    co_await preferences->setString(QString::fromLatin1(kViewerHistoryKey), historyOf(clients));

    AdRegistry ads(client, nullptr);
    QWidget window;
    window.resize(1600, 1000);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page =
        new ViewerWorkspacePage(ViewerServices{nullptr, std::make_shared<ViewerCommandBus>()}, ads, preferences);
    // The start view alone: the dialog the page opens on arrival is left closed.
    page->setNewConnectionDialogOpener(
        [](QWidget *, std::shared_ptr<NewConnectionEntry>, std::function<void()>) -> QCoro::Task<> { co_return; });
    layout->addWidget(page);
    window.show();
    co_await waitUntil([page] { return page->savedClients().isLoaded(); }, 5s);
    co_await QCoro::sleepFor(kSettle);

    Figure figure;
    figure.cards = clients;
    for (const SavedClientCard *card : page->findChildren<SavedClientCard *>()) {
        figure.shownCards += card->isVisible() ? 1 : 0;
    }
    const double cpuStart = processCpuMs();
    const double wallStart = nowMs();
    co_await QCoro::sleepFor(kMeasure);
    figure.corePercent = 100.0 * (processCpuMs() - cpuStart) / (nowMs() - wallStart);
    co_return figure;
}

QCoro::Task<int> run()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost)) {
            closedPort = probe.serverPort();
        }
    }
    QNetworkAccessManager network;
    std::shared_ptr<ApiClient> client =
        createApiClient(network, nullptr, QStringLiteral("http://127.0.0.1:%1").arg(closedPort));

    std::printf("workspace start view, idle, no tab open (window 1600x1000; CPU of the whole process over %lld s)\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kMeasure).count()));
    for (const int clients : {0, 4, 8, 20}) {
        const Figure figure = co_await measure(clients, client);
        std::printf("  %2d saved clients (%2d cards on screen): %5.1f %% of a core%s\n", figure.cards,
                    figure.shownCards, figure.corePercent, clients == 20 ? "  (goal < 5 %)" : "");
        std::fflush(stdout);
    }
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Its own preferences: the saved clients written here must not land in the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return runToExit(run);
}
