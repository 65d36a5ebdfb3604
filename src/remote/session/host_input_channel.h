#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace lumo {

class InputInjector;

// The host's side of the two input data channels ("inputReliable", "inputRealtime"): control
// messages first, everything else to the injector it is given. GUI thread only; nothing here throws.

// Real input messages are under 200 bytes; anything above this is dropped unread.
inline constexpr qsizetype kMaxInputMessageBytes = 4096;

// Consumes "session-keepalive" and "session-settings" (handing an object "settings" to
// `applySettings`); false for anything else and for any error, including one thrown by `applySettings`.
[[nodiscard]] bool handleHostControlMessage(const QString &text,
                                            const std::function<void(const Json &settings)> &applySettings);

// Injects one input message; a bad message is logged ("[InputHandler] Error: ...") and dropped.
void handleInputMessageText(InputInjector &injector, const QString &text);

// The message handler of both input channels. A binary message must be valid UTF-8, else it is
// dropped; so is any message over kMaxInputMessageBytes.
void onHostInputChannelMessage(InputInjector &injector, const QByteArray &data, bool isBinary,
                               const std::function<void(const Json &settings)> &applySettings);

// One share's input channels on their way to the injector. Remembers whether anything reached it,
// so that what the viewer still holds is let go when it leaves, when a channel closes, when ICE
// drops, and at the latest when the route goes.
class HostInputRoute final {
public:
    // `injector` must outlive the route.
    explicit HostInputRoute(InputInjector &injector) : m_injector(injector) { }
    ~HostInputRoute();
    HostInputRoute(const HostInputRoute &) = delete;
    HostInputRoute &operator=(const HostInputRoute &) = delete;

    // One message of either input channel; see onHostInputChannelMessage.
    void onMessage(const QByteArray &data, bool isBinary,
                   const std::function<void(const Json &settings)> &applySettings);
    // The pointer back, as if the viewer had asked for it, then every key and button let go.
    void release();

private:
    InputInjector &m_injector;
    bool m_touched = false;
};

} // namespace lumo
