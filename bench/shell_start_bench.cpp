// The main window's start as the user meets it: process start -> first paint of the splash, then the
// signed-in shell after the splash and its resident memory once idle. Runs the real start-up steps
// with a signed-in token (held by an in-memory vault, so no secret service is needed) against a
// closed loopback port. It measures; it doesn't judge.

#include "core/preferences.h"
#include "bench_support.h"

#include "app/app_window.h"
#include "app/bootstrap.h"
#include "app/lumo_application.h"
#include "app/main_shell.h"
#include "app/root_app.h"
#include "app/service_locator.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/error_hooks.h"
#include "core/remote_log.h"
#include "platform/token_vault/fake/fake_token_vault.h"

#include <QEvent>
#include <QTcpServer>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Seconds since boot at which this process started, and now (both at the kernel's tick resolution).
double processStartSeconds()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        rest >> field;
    }
    return std::stod(field) / double(sysconf(_SC_CLK_TCK));
}

double uptimeSeconds()
{
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    return seconds;
}

// Notes the first paint of the splash.
class SplashPaintWatch final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && event->type() == QEvent::Paint && watched->objectName() == QLatin1String("splashScreen")) {
            painted = true;
            mainToPaintMs = lumo::bench::nowMs() - mainMs;
            startToPaintMs = (uptimeSeconds() - processStartSeconds()) * 1000.0;
        }
        return false;
    }

    double mainMs = 0;
    bool painted = false;
    double mainToPaintMs = 0;
    double startToPaintMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    using namespace lumo;
    SplashPaintWatch watch;
    watch.mainMs = bench::nowMs();
    ErrorHooks hooks{std::make_shared<RemoteLog>()};
    LumoApplication app(argc, argv, hooks);
    app.installEventFilter(&watch);

    // Every request goes to a loopback port where nothing listens.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost)) {
            closedPort = probe.serverPort();
        }
    }
    ServiceLocator services;
    services.registerLazySingleton<ApiEndpoint>(
        [closedPort] { return std::make_shared<ApiEndpoint>(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)); });
    // A signed-in shell without a keyring: the token sits on a fake vault.
    services.registerLazySingleton<AccessToken>([&services] {
        return std::make_shared<AccessToken>(std::make_shared<platform::FakeTokenVault>(), services.get<Preferences>());
    });
    AppWindow window;
    BootstrapSteps steps = BootstrapSteps::standard(services, hooks);
    steps.loadAccessToken = [&services] {
        return services.get<AccessToken>()->saveAccountSession(QStringLiteral("bench.token"),
                                                               QStringLiteral("Bench User"));
    };
    spawn(runBootstrap(window, app.arguments(), steps));

    double shellMs = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto *root = window.findChild<RootApp *>();
        if (shellMs == 0 && root != nullptr && root->shell() != nullptr) {
            shellMs = bench::nowMs() - watch.mainMs;
            // Idle on the shell: the fade, the cards' entrance and the failed loads are over.
            QTimer::singleShot(4000, &app, [&] {
                std::printf("shell start (Debug build unless built otherwise; machine shared and loaded)\n");
                std::printf("  process start -> splash painted: %.0f ms (tick resolution), main -> splash painted: "
                            "%.1f ms (goal <= 500 ms)\n",
                            watch.startToPaintMs, watch.mainToPaintMs);
                std::printf("  main -> signed-in shell shown: %.0f ms (3 s of it is the splash)\n", shellMs);
                std::printf("  idle resident memory on the signed-in shell: %.1f MB (goal <= 120 MB); logged in: %s\n",
                            residentMegabytes(), services.get<AccessToken>()->isLoggedIn() ? "yes" : "no");
                app.quit();
            });
        }
    });
    poll.start();
    const int code = app.exec();
    services.reset();
    return code;
}
