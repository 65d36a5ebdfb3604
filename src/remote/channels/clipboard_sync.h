#pragma once

#include "remote/channels/clipboard_exchange.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace lumo {

class PeerLink;

namespace platform {
class TextClipboard;
} // namespace platform

// Clipboard text between the two sides of a session over the peer link's "clipboard" channel, the
// same on host and viewer: a poll reads the system clipboard twice a second and sends new text,
// text from the peer goes into the system clipboard. One per session: its exchange outlives every
// link, so neither a reconnect nor a new share sends back what was already exchanged. Sends go out
// at once or not at all; nothing is queued for a closed channel. GUI thread only.
class ClipboardSync final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPollInterval{500};

    // Asked at every tick and message, so a changed mode counts from the next one.
    using DirectionsSource = std::function<ClipboardDirections()>;

    // `clipboard` may be null (no system clipboard: nothing is synchronised); otherwise it must
    // outlive this object.
    ClipboardSync(platform::TextClipboard *clipboard, DirectionsSource directions, QObject *parent = nullptr);
    ~ClipboardSync() override;

    // Follows `link`'s clipboard channel instead of the previous link's, and polls from now on.
    void attach(PeerLink *link);
    // Stops the poll and lets the link go; the remembered texts stay.
    void detach();

    // One poll tick.
    void poll();
    // One message of the "clipboard" channel.
    void onMessage(const QByteArray &data);

    [[nodiscard]] bool isPolling() const { return m_pollTimer.isActive(); }
    [[nodiscard]] const ClipboardExchange &exchange() const { return m_exchange; }

private:
    platform::TextClipboard *m_clipboard;
    DirectionsSource m_directions;
    ClipboardExchange m_exchange;
    QPointer<PeerLink> m_link;
    QMetaObject::Connection m_messages;
    QTimer m_pollTimer;
};

} // namespace lumo
