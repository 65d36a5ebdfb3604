#include "app/app_window.h"
#include "app/bootstrap.h"
#include "app/lumo_application.h"
#include "app/service_locator.h"
#include "core/async.h"
#include "core/error_hooks.h"
#include "core/remote_log.h"
#include "platform/stack_trace/stack_trace.h"
#include "platform/system/termination_request.h"

#include <memory>

int main(int argc, char **argv)
{
    using namespace lumo;
    // Outlives the application, which hands escaped exceptions to it; its log is the process's.
    ErrorHooks errorHooks(std::make_shared<RemoteLog>());
    std::unique_ptr<LumoApplication> app;
    try {
        app = std::make_unique<LumoApplication>(argc, argv, errorHooks);
    } catch (...) {
        // The toolkit itself failed: nothing can be shown or sent.
        reportUncaughtError(describeException(std::current_exception()),
                            QString::fromStdString(platform::currentStackTrace()));
        return 1;
    }

    // Asked to end (logout, a terminal's Ctrl+C): leave the event loop at once (quit() would let a
    // window hold the end up) and end the ordinary way, so nothing is left behind.
    platform::quitOnTerminationRequest([] { QCoreApplication::exit(0); });

    int exitCode = 0;
    {
        // This window's services: start-up fills it, and hands what it built down from there.
        ServiceLocator services;
        AppWindow window;
        spawn(runBootstrap(window, app->arguments(), BootstrapSteps::standard(services, errorHooks)));
        exitCode = app->exec();
        // Services may own Qt objects: they go while the application still exists.
        services.reset();
    }
    return exitCode;
}
