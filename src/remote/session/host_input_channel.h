#pragma once

#include "core/json.h"
#include "remote/session/host_input_queue.h"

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

// One share's input channels on their way to the injector: control messages at once, input through
// a HostInputQueue, so that a flood of them can't hold the GUI thread. Remembers whether anything
// reached it, so that what the viewer still holds is let go when it leaves, when a channel closes,
// when ICE drops, and at the latest when the route goes.
class HostInputRoute final {
public:
    // `injector` must outlive the route.
    explicit HostInputRoute(InputInjector &injector);
    ~HostInputRoute();
    HostInputRoute(const HostInputRoute &) = delete;
    HostInputRoute &operator=(const HostInputRoute &) = delete;

    // One message of either input channel. A binary message must be valid UTF-8, else it is dropped;
    // so is any message over kMaxInputMessageBytes. A bad message is logged ("[InputHandler] Error:
    // ...") and dropped; input is queued.
    void onMessage(const QByteArray &data, bool isBinary,
                   const std::function<void(const Json &settings)> &applySettings);
    // Drops the queued input, puts the pointer back as if the viewer had asked for it, then lets
    // every key and button go.
    void release();

    // The most input messages that were ever waiting at once.
    [[nodiscard]] std::size_t queueHighWaterMark() const { return m_queue.highWaterMark(); }
    // Input messages still waiting for the injector.
    [[nodiscard]] std::size_t queued() const { return m_queue.size(); }

private:
    InputInjector &m_injector;
    HostInputQueue m_queue;
    bool m_touched = false;
};

} // namespace lumo
