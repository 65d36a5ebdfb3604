/*
 * Takes the application from an empty window to its root view, or to an error view if a step
 * throws. standard() binds each step to the locator and the hooks; runBootstrap() runs them in a
 * fixed order and awaits the asynchronous ones. A failure leaves the try block as an
 * exception_ptr, is logged locally, sent to the remote log if there is one, and then shown.
 */
#include "app/bootstrap.h"

#include "app/app_window.h"
#include "app/register_services.h"
#include "app/root_app.h"
#include "app/service_locator.h"
#include "app/startup_error_app.h"
#include "core/access_token.h"
#include "core/async.h"
#include "core/error_hooks.h"
#include "core/preferences.h"
#include "core/remote_log.h"
#include "platform/stack_trace/stack_trace.h"

#include <QLoggingCategory>
#include <QPointer>

namespace lumo {

Q_LOGGING_CATEGORY(lcStartup, "lumo.bootstrap.startup")

namespace {

// Resolves Preferences only so that it is created now. Being a coroutine, it carries an exception
// from get() in its task to the co_await in runBootstrap(), where it counts as a failed step.
QCoro::Task<> openRegisteredPreferences(ServiceLocator &locator)
{
    (void)locator.get<Preferences>();
    co_return;
}

} // namespace

BootstrapSteps BootstrapSteps::standard(ServiceLocator &locator, ErrorHooks &hooks)
{
    BootstrapSteps steps;
    steps.registerNetwork = [&locator, log = hooks.log()] {
        // The locator hands out the same log object that the hooks and failureLog use, so all
        // three share one RemoteLog.
        locator.registerLazySingleton<RemoteLog>([log] { return log; });
        registerNetworkServices(locator);
    };
    steps.readLaunch = [](QStringList arguments) { return readDetachedWindowLaunch(std::move(arguments)); };
    steps.setUpWindow = [](AppWindow &window, bool isDetachedWindow) { return window.setUp(isDetachedWindow); };
    steps.loadAccessToken = [&locator] { return locator.get<AccessToken>()->loadAtStart(); };
    steps.warmPreferences = [&locator] { return openRegisteredPreferences(locator); };
    steps.installHooks = [&hooks] { return hooks.install(); };
    steps.failureLog = hooks.log();
    steps.registerServices = [&locator] { lumo::registerServices(locator); };
    steps.createRootApp = [&locator](std::optional<DetachedWindowLaunch> launch) -> QWidget * {
        // A detached viewer window has no shell, and no use for the shell's services.
        return new RootApp(launch, launch ? detachedWindowServices(locator) : shellServices(locator));
    };
    return steps;
}

QCoro::Task<> runBootstrap(AppWindow &windowRef, QStringList arguments, BootstrapSteps steps)
{
    // The window can be destroyed while a step is awaited. The QPointer then turns null, where the
    // reference would dangle.
    const QPointer<AppWindow> window(&windowRef);
    std::exception_ptr failure;
    QString stackTrace;
    try {
        steps.registerNetwork();
        const auto launch = co_await steps.readLaunch(arguments);
        const bool isDetachedWindow = launch.has_value();
        // A window that is gone ends start-up quietly; it isn't treated as a failure.
        if (!window) {
            co_return;
        }
        co_await steps.setUpWindow(*window, isDetachedWindow);
        // This step and the next resolve from the locator before registerServices() runs, so what
        // they ask for must be registered by then.
        co_await steps.loadAccessToken();
        co_await steps.warmPreferences();
        co_await steps.installHooks();
        steps.registerServices();
        // Nothing is awaited between this check and setContent(), so the window can't vanish in
        // between through the event loop.
        if (!window) {
            co_return;
        }
        window->setContent(steps.createRootApp(launch));
        qCInfo(lcStartup) << "started" << (isDetachedWindow ? "a detached viewer window" : "the main window");
        co_return;
    } catch (...) {
        failure = std::current_exception();
        stackTrace = QString::fromStdString(platform::currentStackTrace());
    }

    // Awaiting isn't allowed inside a handler, so the failure path runs here.
    const QString errorText = describeException(failure);
    qCWarning(lcStartup).noquote() << "start-up failed:" << errorText;
    Json context = Json::object();
    context["stage"] = "main-bootstrap";
    // The upload gets a few seconds, not the client's full time-outs: the user is waiting for a window.
    if (const std::shared_ptr<RemoteLog> log = steps.failureLog) {
        co_await awaitAtMost(log->send(QStringLiteral("error"), QStringLiteral("Bootstrap failed: ") + errorText,
                                       std::move(context), stackTrace),
                             steps.failureLogWait);
    }
    // Checked again because the user may have closed the window during the wait for the upload.
    if (!window) {
        co_return;
    }
    window->setContent(new StartupErrorApp(errorText));
    // A throw from registerNetwork() comes before the window is set up, while one from
    // registerServices() usually finds it on screen already.
    if (!window->isVisible()) {
        // Set-up may not have got as far as showing the window; the error must still be seen.
        co_await window->showAndFocus();
    }
}

} // namespace lumo
