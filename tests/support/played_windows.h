#pragma once

#include "remote/workspace/detached_window_launch.h"
#include "remote/workspace/viewer_window_bridge.h"

#include <QCoreApplication>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace lumo::test {

// A window bridge whose detached windows are played in this process: a started window reads its
// launch from the arguments and stdin a real child gets, and takes its payload; unless `starts` is
// false, when the process doesn't start. The bridge listens already.
struct PlayedWindows {
    explicit PlayedWindows(bool starts)
    {
        bridge->setPayloadTimeout(std::chrono::milliseconds(2000));
        bridge->registerHandler();
        bridge->setProcessStarter(
            [this, starts](const QStringList &arguments, const QByteArray &input) -> std::optional<qint64> {
                ++startCount;
                if (!starts) {
                    return std::nullopt;
                }
                auto run = [](QStringList argv, QByteArray stdinBytes,
                              std::optional<DetachedWindowLaunch> *out) -> QCoro::Task<> {
                    *out = co_await readDetachedWindowLaunch(std::move(argv), std::move(stdinBytes));
                };
                child = std::make_unique<QCoro::Task<>>(
                    run(QStringList{QStringLiteral("LumoDesktop")} + arguments, input, &launch));
                return QCoreApplication::applicationPid();
            });
    }
    PlayedWindows(const PlayedWindows &) = delete;
    PlayedWindows &operator=(const PlayedWindows &) = delete;

    std::shared_ptr<ViewerWindowBridge> bridge = std::make_shared<ViewerWindowBridge>();
    int startCount = 0;
    // What the last started window read.
    std::optional<DetachedWindowLaunch> launch;
    std::unique_ptr<QCoro::Task<>> child;
};

} // namespace lumo::test
