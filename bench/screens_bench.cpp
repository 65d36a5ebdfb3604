// Screenshots of the signed-in application as a new user meets it, for the eye to judge what no test
// can (chart colours, glyphs, widths, clipped labels, focus rings): every shell page and the main
// dialogs, in the light and the dark theme, at 1600x1000 and 900x700. The real start-up runs
// against the dev backend (a child process on loopback) with an account registered, verified and
// signed in over its API; the dashboard's figures are scripted through the backend's test API.
// PNGs go into the folder given as the first argument. It takes pictures; it doesn't judge.
//
//   lumo-bench-screens <folder>

#include "bench_peers.h"
#include "bench_support.h"

#include "app/app_window.h"
#include "app/bootstrap.h"
#include "app/header_bar.h"
#include "app/lumo_application.h"
#include "app/main_shell.h"
#include "app/root_app.h"
#include "app/service_locator.h"
#include "app/side_navigation_rail.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/error_hooks.h"
#include "core/remote_log.h"
#include "core/json.h"
#include "core/preferences.h"
#include "portal/desktop_update_service.h"
#include "remote/workspace/saved_clients.h"
#include "ui/dialog_action_button.h"
#include "ui/overlay_dialog.h"
#include "ui/theme.h"

#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <cstdio>

using namespace lumo;
using namespace lumo::bench;
using namespace std::chrono_literals;

namespace {

// Walks one live window through a fixed tour and saves a picture at each stop. `main` sets up the
// application and hands over to `run`, which starts the backend, obtains a session through
// `Backdoor` and feeds it into the start-up steps. At a stop the code changes the page or opens a
// dialog, sleeps until things have settled, lets `Camera` grab the window and then closes what it
// opened. The stops share that window and its shell, so a page or dialog left open would show in
// the pictures that follow.
constexpr auto kSettle = 900ms; // page slides, chart animations, the theme's colour blend

// Labels for a file name. `take()` doesn't apply them, so the window must already have this theme
// and size.
struct Shot {
    QString theme;
    QSize size;
};

// Holds the window by reference, so the window has to outlive the camera; `run` declares it first.
class Camera final {
public:
    Camera(QDir folder, AppWindow &window) : m_folder(std::move(folder)), m_window(window) { }

    // Grabs the window as it stands, without waiting, so callers sleep first. A popup that is a
    // top-level window of its own isn't part of the grab.
    void take(const Shot &shot, const QString &name)
    {
        // For example, the light theme at 1600x1000 with the name "home" gives
        // `light-1600x1000-home.png`. A second picture with the same three parts overwrites the
        // first.
        const QString file = m_folder.filePath(
            QStringLiteral("%1-%2x%3-%4.png").arg(shot.theme).arg(shot.size.width()).arg(shot.size.height()).arg(name));
        const bool saved = m_window.grab().save(file);
        std::printf("  %s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
        ++m_count;
    }

    // The number of `take()` calls. The user menu's picture is saved without the camera, so it
    // isn't included.
    [[nodiscard]] int count() const { return m_count; }

private:
    QDir m_folder;
    AppWindow &m_window;
    int m_count = 0;
};

// Speaks HTTP to the backend directly, past the application's own API client, so the application
// learns of the session only when `run` passes it on.
class Backdoor final {
public:
    Backdoor(QNetworkAccessManager &network, QString baseUrl) : m_network(network), m_baseUrl(std::move(baseUrl)) { }

    enum class Method { get, post };

    // None means that the request failed, HTTP error statuses included. A reply that isn't JSON
    // gives an empty object, so a value alone doesn't prove that a key is there. The path and body
    // are taken by value because the coroutine's frame must keep them across the await.
    QCoro::Task<std::optional<Json>> send(Method method, QString path, std::optional<Json> body = std::nullopt)
    {
        QNetworkRequest request(QUrl(m_baseUrl + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Owning the reply here frees it on every way out of the coroutine, the error return
        // included.
        std::unique_ptr<QNetworkReply> reply(method == Method::get
                                                 ? m_network.get(request)
                                                 : m_network.post(request, body ? dumpJsonBytes(*body) : QByteArray()));
        co_await qCoro(reply.get()).waitForFinished();
        const QByteArray bytes = reply->readAll();
        if (reply->error() != QNetworkReply::NoError) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(path), qPrintable(reply->errorString()));
            co_return std::nullopt;
        }
        // The last argument turns parse exceptions off: bad text gives a discarded value, which
        // the next line turns into an empty object.
        const Json json = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        co_return json.is_discarded() ? Json::object() : json;
    }

    // Registers a fixed answer for the dashboard's figures. True says that the backend took the
    // script, so call it before the page that loads the figures is opened.
    QCoro::Task<bool> scriptStats(int devices, int sessions)
    {
        Json counters = Json::object();
        counters["connectedDevices"] = devices;
        counters["activeSessions"] = sessions;
        Json script = Json::object();
        script["method"] = "GET";
        script["path"] = "/api/dashboard/stats";
        script["status"] = 200;
        script["body"] = counters;
        co_return (co_await send(Method::post, QStringLiteral("/__test/script"), script)).has_value();
    }

    // Registers, verifies and signs in; the token and the name, or none.
    QCoro::Task<std::optional<std::pair<QString, QString>>> signIn()
    {
        // The bodies are built before each await (g++ 12 can't keep a braced JSON temporary across one).
        Json credentials = Json::object();
        credentials["email"] = "ekran@lumo.test";
        credentials["password"] = "Ekran-12345";
        Json registration = credentials;
        registration["fullName"] = "Ekran Kullanici";
        // The steps build on one another, so the first failure ends the sign-in: the account
        // lookup needs the registration, and the verification needs the code from that lookup.
        if (!co_await send(Method::post, QStringLiteral("/api/auth/register"), registration)) {
            co_return std::nullopt;
        }
        // The verification code is read from the test API, so no mailbox is needed. The address is
        // pasted into the URL as it is, hence `%40` for the at sign.
        const std::optional<Json> account =
            co_await send(Method::get, QStringLiteral("/__test/auth/account?email=ekran%40lumo.test"));
        // The key is checked as well as the value, because `at()` throws on a missing key and an
        // unreadable reply arrives here as an empty object.
        if (!account || !account->contains("verificationCode")) {
            co_return std::nullopt;
        }
        Json verification = Json::object();
        verification["userId"] = account->at("userId");
        verification["code"] = account->at("verificationCode");
        if (!co_await send(Method::post, QStringLiteral("/api/auth/verify-email"), verification)) {
            co_return std::nullopt;
        }
        const std::optional<Json> login = co_await send(Method::post, QStringLiteral("/api/auth/login"), credentials);
        if (!login || !login->contains("accessToken")) {
            co_return std::nullopt;
        }
        co_return std::pair{QString::fromStdString(login->at("accessToken").get<std::string>()),
                            QString::fromStdString(login->at("fullName").get<std::string>())};
    }

private:
    QNetworkAccessManager &m_network;
    QString m_baseUrl;
};

// Six history entries as JSON text, with codes 104729 apart: 2345678, 2450407 and so on up to
// 2869323. The third one is the favourite, so both kinds of entry are in the list.
QString savedClients()
{
    QString json = QStringLiteral("[");
    for (int i = 0; i < 6; ++i) {
        const QString code = QString::number(2345678 + i * 104729);
        // The first `arg` call fills `%1` and `%2` together, and each later call fills the lowest
        // number left. `%3` stands in both the day and the minute as one digit, so an index of 10
        // or more would break the date's format.
        json += QStringLiteral(R"(%1{"code":"%2","name":"Cihaz %2","date":"2026-12-1%3 09:4%3","isFavorite":%4})")
                    .arg(i == 0 ? QString() : QStringLiteral(","), code)
                    .arg(i)
                    .arg(i == 2 ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return json + QStringLiteral("]");
}

// The events go straight to the widget and are handled before the call returns, so the window
// needn't be active or hold the keyboard focus.
void pressEscape(QWidget *widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// `findChildren` also returns routes that are hidden, so visibility decides which ones count as
// open.
QList<OverlayDialogRoute *> openDialogs(QWidget &window)
{
    QList<OverlayDialogRoute *> open;
    for (OverlayDialogRoute *route : window.findChildren<OverlayDialogRoute *>()) {
        if (route->isVisible()) {
            open.append(route);
        }
    }
    return open;
}

// Escape on every open dialog; a dialog that only its buttons close gets its `button` clicked.
QCoro::Task<> closeDialogs(QWidget &window, QString button = {})
{
    // Works on a list taken at the start; a dialog that opens while these are closing is left
    // alone.
    for (OverlayDialogRoute *route : openDialogs(window)) {
        if (!button.isEmpty()) {
            for (DialogActionButton *candidate : route->findChildren<DialogActionButton *>()) {
                // The label must match exactly. Without a match nothing is clicked and the dialog
                // stays up.
                if (candidate->text() == button) {
                    candidate->click();
                }
            }
        } else {
            pressEscape(route);
        }
    }
    // Gives the closing animation time to end, so that callers can take the next picture straight
    // away.
    co_await QCoro::sleepFor(kSettle);
}

// Gives the process's exit code: 1 when the folder, backend, sign-in or shell isn't available, 0
// once the tour is through. `hooks` is a reference held across awaits, so it must outlive the
// coroutine.
QCoro::Task<int> run(QString folderPath, ErrorHooks &hooks)
{
    QDir folder(folderPath);
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot use the folder %s\n", qPrintable(folderPath));
        co_return 1;
    }
    Backend backend;
    const std::optional<QString> baseUrl = backend.start(false, {QStringLiteral("--test")});
    if (!baseUrl) {
        std::fprintf(stderr, "the dev backend did not start\n");
        co_return 1;
    }
    QNetworkAccessManager network;
    Backdoor backdoor(network, *baseUrl);
    // The session must exist before start-up, since the replaced `loadAccessToken` step stores it.
    const auto session = co_await backdoor.signIn();
    if (!session) {
        std::fprintf(stderr, "could not sign an account in on the dev backend\n");
        co_return 1;
    }
    // Stored before the window is made, so the saved clients are there whenever the viewer's
    // history is first read.
    co_await Preferences::openDefault()->setString(QString::fromLatin1(kViewerHistoryKey), savedClients());

    ServiceLocator services;
    // The URL is copied into the lambda because a lazy singleton is built at its first use, not
    // here.
    services.registerLazySingleton<ApiEndpoint>([url = *baseUrl] { return std::make_shared<ApiEndpoint>(url); });
    services.registerLazySingleton<AccessToken>([&services] {
        return std::make_shared<AccessToken>(std::make_shared<platform::FakeTokenVault>(), services.get<Preferences>());
    });
    AppWindow window;
    BootstrapSteps steps = BootstrapSteps::standard(services, hooks);
    // Replaces one standard step: the fresh session is saved instead of a stored token being
    // looked up. The other steps stay as they are.
    steps.loadAccessToken = [&services, session] {
        return services.get<AccessToken>()->saveAccountSession(session->first, session->second);
    };
    // Started without waiting, so that the loop below can watch for the shell while start-up runs.
    spawn(runBootstrap(window, QCoreApplication::arguments(), steps));
    RootApp *root = nullptr;
    if (!co_await waitUntil(
            [&window, &root] {
                // Searched again at each poll, since the root doesn't exist at first. The lambda
                // sets the outer `root`, which is used after the wait.
                root = window.findChild<RootApp *>();
                return root != nullptr && root->shell() != nullptr;
            },
            15s, 50ms)) {
        std::fprintf(stderr, "the signed-in shell did not show\n");
        co_return 1;
    }
    MainShell *shell = root->shell();
    Camera camera(folder, window);
    const std::shared_ptr<DesktopUpdateService> updates = services.get<DesktopUpdateService>();
    Json offer = Json::object();
    offer["Url"] = (*baseUrl + QStringLiteral("/downloads/lumo-setup.msi")).toStdString();
    offer["Active"] = true;
    offer["Version"] = "99.0.0";

    // Two themes by two sizes make four rounds in the same window. Dark comes last, and the
    // mandatory prompt's pictures after the loop rely on that for their file names.
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        root->theme().setMode(mode);
        for (const QSize size : {QSize(1600, 1000), QSize(900, 700)}) {
            const Shot shot{mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark"), size};
            std::printf("%s %dx%d\n", qPrintable(shot.theme), size.width(), size.height());
            window.resize(size);
            // One wait covers both the theme's colour blend and the new layout.
            co_await QCoro::sleepFor(kSettle);

            // The dashboard, once per shape of the figures (a fresh page loads them on arrival).
            const struct {
                int devices;
                int sessions;
                const char *name;
            } figures[] = {
                {0, 0, "dashboard-empty"}, {1, 0, "dashboard-1-idle"}, {7, 3, "dashboard-7-devices-3-active"}};
            for (const auto &figure : figures) {
                // Leaving the dashboard first makes the later selection a real arrival, which
                // loads the new figures. The second and third shapes start with the dashboard
                // already showing.
                shell->selectPage(ShellPage::home);
                co_await backdoor.scriptStats(figure.devices, figure.sessions);
                co_await QCoro::sleepFor(kSettle);
                shell->selectPage(ShellPage::dashboard);
                // Twice the usual time, for the figures to load and then for the charts to
                // animate.
                co_await QCoro::sleepFor(kSettle * 2);
                camera.take(shot, QString::fromLatin1(figure.name));
            }
            // Keyboard focus on the rail's current entry, to show its focus ring.
            if (shell->rail() != nullptr && shell->rail()->isVisible()) {
                // The focus reason says that the focus came by keyboard. Where the rail is absent
                // or hidden, this picture is left out.
                shell->rail()->pageButton(ShellPage::dashboard)->setFocus(Qt::TabFocusReason);
                co_await QCoro::sleepFor(100ms);
                camera.take(shot, QStringLiteral("dashboard-rail-focus"));
            }

            shell->selectPage(ShellPage::devices);
            co_await QCoro::sleepFor(kSettle);
            camera.take(shot, QStringLiteral("devices"));
            shell->selectPage(ShellPage::settings);
            co_await QCoro::sleepFor(kSettle);
            camera.take(shot, QStringLiteral("settings"));

            // The dialogs the header opens.
            shell->header()->showPageHelpDialog();
            co_await QCoro::sleepFor(kSettle);
            camera.take(shot, QStringLiteral("dialog-help"));
            co_await closeDialogs(window);
            // Spawned because the call waits for the dialog's answer, and the answer is given
            // further down by Escape. The stops that follow need the account still signed in, so
            // no button is pressed.
            spawn(shell->confirmLogout());
            co_await QCoro::sleepFor(kSettle);
            camera.take(shot, QStringLiteral("dialog-logout"));
            co_await closeDialogs(window);
            // Raises the header's signal directly, so the feedback dialog opens without going
            // through the menu.
            Q_EMIT shell->header()->userMenuSelected(QStringLiteral("feedback"));
            co_await QCoro::sleepFor(kSettle);
            camera.take(shot, QStringLiteral("dialog-feedback"));
            co_await closeDialogs(window);
            // The user menu, open, with its first entry under the arrow keys.
            shell->header()->userButton()->click();
            co_await QCoro::sleepFor(300ms);
            if (QMenu *menu = shell->header()->userMenu(); menu->isVisible()) {
                // `value(0)` gives null for an empty menu, which leaves no entry highlighted.
                menu->setActiveAction(menu->actions().value(0));
                co_await QCoro::sleepFor(100ms);
                // The menu is a popup window of its own, so it is grabbed separately and its file
                // name is built here in the camera's pattern.
                const QString file = folder.filePath(
                    QStringLiteral("%1-%2x%3-menu-user.png").arg(shot.theme).arg(size.width()).arg(size.height()));
                menu->grab().save(file);
                std::printf("  wrote %s\n", qPrintable(file));
                menu->hide();
            }

            // The optional update prompt, from a manual check.
            co_await backdoor.send(Backdoor::Method::post, QStringLiteral("/__test/download"), offer);
            spawn(updates->checkForUpdate(false));
            co_await QCoro::sleepFor(kSettle * 2);
            camera.take(shot, QStringLiteral("dialog-update-optional"));
            // Clicks the declining button by its label. If the prompt's text changed, the dialog
            // would stay up over the rest of the round.
            co_await closeDialogs(window, QStringLiteral("Hayır"));

            Q_EMIT shell->header()->userMenuSelected(QStringLiteral("profile"));
            co_await QCoro::sleepFor(kSettle);
            camera.take(shot, QStringLiteral("profile"));
            // Takes the profile page off again, so that the shell is back on its main pages for
            // the next stop.
            shell->popPage();

            shell->openViewerWorkspace();
            co_await QCoro::sleepFor(kSettle * 2);
            camera.take(shot, QStringLiteral("dialog-new-connection"));
            co_await closeDialogs(window);
            // No sleep is needed here: `closeDialogs` has just waited, and the view behind the
            // dialog is now in sight.
            camera.take(shot, QStringLiteral("workspace-start-view"));
            shell->popPage();

            shell->openHostPage();
            co_await QCoro::sleepFor(kSettle * 2);
            camera.take(shot, QStringLiteral("host-page"));
            shell->popPage();
            shell->selectPage(ShellPage::home);
            co_await QCoro::sleepFor(kSettle);
            camera.take(shot, QStringLiteral("home"));
        }
    }

    // Last: the mandatory prompt, which only its buttons close (one starts a download, the other
    // opens a browser), so it stays up to the end.
    Json requirement = Json::object();
    requirement["requiredVersion"] = "99.0.0";
    // Posted only after the rounds, so that the requirement can't bring its prompt up over their
    // pictures.
    co_await backdoor.send(Backdoor::Method::post, QStringLiteral("/__test/required-desktop-version"), requirement);
    spawn(updates->checkRequiredVersion());
    for (const QSize size : {QSize(1600, 1000), QSize(900, 700)}) {
        window.resize(size);
        co_await QCoro::sleepFor(kSettle * 2);
        // The theme is written out because the loop above ended in dark; reordering its modes
        // would make this name wrong.
        camera.take(Shot{QStringLiteral("dark"), size}, QStringLiteral("dialog-update-mandatory"));
    }
    std::printf("%d screenshots in %s\n", camera.count(), qPrintable(folder.absolutePath()));
    window.close();
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder for the PNGs>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Its own preferences, so the user's theme, history and token stay untouched.
    QTemporaryDir config;
    // Must be set before the application or any preferences are created, as they may read the
    // variable only once. The temporary folder is removed when `main` ends.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    ErrorHooks hooks{std::make_shared<RemoteLog>()};
    LumoApplication app(argc, argv, hooks);
    // Closing the window must not end the event loop by itself; the exit code comes from `run`.
    QApplication::setQuitOnLastWindowClosed(false);
    return runToExit([folder, &hooks] { return run(folder, hooks); });
}
