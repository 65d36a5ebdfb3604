#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lumo {

// A viewer session as it moves between the main window and a detached window.
struct DetachedSessionHandoff {
    QString id;
    QString code;
    QString password;

    [[nodiscard]] Json toMap() const;
    // None unless the value is an object whose "id", "code" and "password" are all non-empty.
    [[nodiscard]] static std::optional<DetachedSessionHandoff> fromMap(const Json &value);

    friend bool operator==(const DetachedSessionHandoff &, const DetachedSessionHandoff &) = default;
};

// What a detached viewer window starts with.
struct DetachedWindowLaunch {
    QString windowId;
    DetachedSessionHandoff session;
};

class DetachedWindowArgumentError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The payload text a detached window is created with.
[[nodiscard]] QString buildDetachedWindowPayload(const DetachedSessionHandoff &handoff);

// None for blank text, a non-object or another "type"; text that isn't JSON throws
// DetachedWindowArgumentError, which fails the start-up.
[[nodiscard]] std::optional<DetachedSessionHandoff> parseDetachedWindowArgument(const QString &text);

// A detached window is started as: <exe> multi_window <windowId> <payload>. None for a main window.
QCoro::Task<std::optional<DetachedWindowLaunch>> readDetachedWindowLaunch(QStringList arguments);

} // namespace lumo
