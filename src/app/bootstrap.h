#pragma once

#include "remote/workspace/detached_window_launch.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumo {

class AppWindow;
class ErrorHooks;
class RemoteLog;
class ServiceLocator;

// The start-up steps after the toolkit is up, in order. Each defaults to the real step; tests swap
// one for a failing stand-in to drive the failure path.
struct BootstrapSteps {
    std::function<void()> registerNetwork;
    std::function<QCoro::Task<std::optional<DetachedWindowLaunch>>(QStringList)> readLaunch;
    std::function<QCoro::Task<>(AppWindow &, bool isDetachedWindow)> setUpWindow;
    std::function<QCoro::Task<>()> loadAccessToken;
    std::function<QCoro::Task<>()> warmPreferences;
    std::function<QCoro::Task<>()> installHooks;
    std::function<void()> registerServices;
    std::function<QWidget *(std::optional<DetachedWindowLaunch>)> createRootApp;
    // Where a failed start-up sends its record (none: nowhere), and how long it waits for the upload
    // before showing the error view.
    std::shared_ptr<RemoteLog> failureLog;
    std::chrono::milliseconds failureLogWait = std::chrono::seconds(5);

    // The real steps, registering into `locator` and installing `hooks` (both must outlive the
    // start-up); the hooks' log is the window's log.
    [[nodiscard]] static BootstrapSteps standard(ServiceLocator &locator, ErrorHooks &hooks);
};

// Network, detached-window check, window set-up, token, preferences, error hooks, services, root app. A
// failure in any of them sends one "Bootstrap failed: " record (awaited) and shows the start-up
// error view instead of the root app. Never throws.
QCoro::Task<> runBootstrap(AppWindow &window, QStringList arguments, BootstrapSteps steps);

} // namespace lumo
