#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

class ViewerWindowBridgeClient;

// A viewer session as it moves between the main window and a detached window. The resume token
// (the host's, from its last approval) lets the other side reconnect without a new consent; it is
// as secret as the password and travels only over the bridge.
struct DetachedSessionHandoff {
    QString id;
    QString code;
    QString password;
    QString resumeToken;

    // "id", "code", "password", then "resumeToken" when there is one.
    [[nodiscard]] Json toMap() const;
    // None unless the value is an object whose "id", "code" and "password" are all non-empty.
    [[nodiscard]] static std::optional<DetachedSessionHandoff> fromMap(const Json &value);

    friend bool operator==(const DetachedSessionHandoff &, const DetachedSessionHandoff &) = default;
};

// What a detached viewer window starts with, and its line to the main window for the way back.
struct DetachedWindowLaunch {
    QString windowId;
    DetachedSessionHandoff session;
    std::shared_ptr<ViewerWindowBridgeClient> bridge;
};

class DetachedWindowArgumentError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The payload text the main window keeps for a detached window.
[[nodiscard]] QString buildDetachedWindowPayload(const DetachedSessionHandoff &handoff);

// None for blank text, a non-object or another "type"; text that isn't JSON throws
// DetachedWindowArgumentError, which fails the start-up.
[[nodiscard]] std::optional<DetachedSessionHandoff> parseDetachedWindowArgument(const QString &text);

// A detached window is started as: <exe> multi_window <windowId>, and finds the bridge's name and
// a one-time token on its stdin, one line each, written there by the main window (a pipe only this
// process holds; the environment could be read by any process of the user). It asks the bridge for
// its payload. None for a main window (and for a payload that isn't a viewer window's); a bridge
// that can't be reached or refuses throws, which fails the start-up. Only a window's start reads
// stdin.
QCoro::Task<std::optional<DetachedWindowLaunch>> readDetachedWindowLaunch(QStringList arguments);
// The same with what the window's stdin held.
QCoro::Task<std::optional<DetachedWindowLaunch>> readDetachedWindowLaunch(QStringList arguments,
                                                                          QByteArray launchInput);

} // namespace lumo
