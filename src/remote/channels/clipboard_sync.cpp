/*
 * Carries text between the system clipboard and a peer link's clipboard channel. A timer tick
 * reads the local text and asks the exchange for a frame to send; a message from the peer goes
 * through the same exchange, which returns the text to write, if any. Attaching starts the timer
 * and the message connection, and detaching stops both.
 */
#include "remote/channels/clipboard_sync.h"

#include "platform/clipboard/text_clipboard.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/data_channel.h"

#include <QLoggingCategory>

#include <optional>
#include <utility>

namespace lumo {

Q_DECLARE_LOGGING_CATEGORY(lcClipboard)

static_assert(ClipboardExchange::kMaxFrameBytes == rtc::DataChannel::kMaxMessageBytes);

ClipboardSync::ClipboardSync(platform::TextClipboard *clipboard, DirectionsSource directions, QObject *parent)
    : QObject(parent), m_clipboard(clipboard), m_directions(std::move(directions))
{
    m_pollTimer.setInterval(kPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &ClipboardSync::poll);
}

ClipboardSync::~ClipboardSync()
{
    detach();
}

void ClipboardSync::attach(PeerLink *link)
{
    detach();
    if (link == nullptr || m_clipboard == nullptr) {
        return;
    }
    m_link = link;
    m_messages = connect(link, &PeerLink::messageReceived, this,
                         [this](PeerChannel which, const QByteArray &data, bool /*isBinary*/) {
                             if (which == PeerChannel::clipboard) {
                                 onMessage(data);
                             }
                         });
    m_pollTimer.start();
}

void ClipboardSync::detach()
{
    m_pollTimer.stop();
    disconnect(m_messages);
    m_link = nullptr;
}

void ClipboardSync::poll()
{
    if (m_clipboard == nullptr || !m_directions().maySend) {
        return;
    }
    // Tested before the exchange is asked, because outgoing() already records the text as sent.
    if (m_link == nullptr || m_link->isClosed() || !m_link->isOpen(PeerChannel::clipboard)) {
        return;
    }
    // Another program may hold the clipboard right now: the next tick reads again.
    const std::optional<std::u16string> text = m_clipboard->text();
    if (!text) {
        return;
    }
    if (const std::optional<QByteArray> frame = m_exchange.outgoing(QString::fromStdU16String(*text), m_directions())) {
        if (!m_link->send(PeerChannel::clipboard, QString::fromUtf8(*frame))) {
            // Without this step the next tick would find the text among those already exchanged
            // and skip it.
            m_exchange.outgoingNotSent();
        }
    }
}

void ClipboardSync::onMessage(const QByteArray &data)
{
    if (m_clipboard == nullptr) {
        return;
    }
    // incoming() remembers the text before it is written, so the poll that reads it back from the
    // clipboard sends nothing.
    if (const std::optional<QString> text = m_exchange.incoming(data, m_directions())) {
        if (!m_clipboard->setText(text->toStdU16String())) {
            qCInfo(lcClipboard) << "[Clipboard] the system clipboard refused the peer's text";
        }
    }
}

} // namespace lumo
