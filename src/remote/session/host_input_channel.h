#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace lumo {

// The host's side of the two input data channels ("inputReliable", "inputRealtime"): control
// messages first, everything else to InputInjector. GUI thread only; nothing here throws.

// Real input messages are under 200 bytes; anything above this is dropped unread.
inline constexpr qsizetype kMaxInputMessageBytes = 4096;

// Consumes "session-keepalive" and "session-settings" (handing an object "settings" to
// `applySettings`); false for anything else and for any error, including one thrown by `applySettings`.
[[nodiscard]] bool handleHostControlMessage(const QString &text,
                                            const std::function<void(const Json &settings)> &applySettings);

// Injects one input message; a bad message is logged ("[InputHandler] Error: ...") and dropped.
void handleInputMessageText(const QString &text);

// The message handler of both input channels. A binary message must be valid UTF-8, else it is
// dropped; so is any message over kMaxInputMessageBytes.
void onHostInputChannelMessage(const QByteArray &data, bool isBinary,
                               const std::function<void(const Json &settings)> &applySettings);

} // namespace lumo
