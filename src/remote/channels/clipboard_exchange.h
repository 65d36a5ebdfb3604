#pragma once

#include "remote/session/session_settings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumo {

// What one side may do with clipboard text under the session's mode.
struct ClipboardDirections {
    bool maySend = false;
    bool mayWrite = false;

    friend bool operator==(const ClipboardDirections &, const ClipboardDirections &) = default;
};

// The viewer's half of a mode.
[[nodiscard]] ClipboardDirections viewerClipboardDirections(ClipboardSyncMode mode);
// The host keeps the mode as the text the viewer sent: anything but the four names turns sync off.
[[nodiscard]] ClipboardDirections hostClipboardDirections(const QString &modeName);

// The rules of clipboard text between the two sides, without a clipboard or a channel: which local
// text goes out as which frame, and which frame from the peer is written. It remembers what was
// sent and received, so that nothing exchanged is ever sent back. Frames are bounded both ways by
// the data channel's message limit: a longer local text is not sent (and not remembered as sent),
// a longer frame from the peer never reaches the clipboard.
class ClipboardExchange final {
public:
    // The message limit of a data channel, for the whole JSON frame in UTF-8.
    static constexpr qsizetype kMaxFrameBytes = 65536;

    // The frame to send for what the local clipboard holds now (trimmed first), or none when this
    // side may not send, or the text is empty, already exchanged, or too long for one frame.
    [[nodiscard]] std::optional<QByteArray> outgoing(const QString &clipboardText, ClipboardDirections directions);
    // The channel refused the last outgoing frame: its text counts as not sent, so it goes again.
    void outgoingNotSent();
    // The text to write into the local clipboard for one message of the peer (text or binary, both
    // UTF-8 JSON), or none when it is to be ignored. Written as it came, untrimmed.
    [[nodiscard]] std::optional<QString> incoming(const QByteArray &frame, ClipboardDirections directions);

    // The last text this side sent, or received.
    [[nodiscard]] const QString &lastSentText() const { return m_lastSentText; }
    // The last text this side received and wrote.
    [[nodiscard]] const QString &lastReceivedText() const { return m_lastReceivedText; }

    // The frame that carries `text`, UTF-8 encoded.
    [[nodiscard]] static QByteArray frameFor(const QString &text);

private:
    [[nodiscard]] bool isKnown(const QString &trimmed) const;

    QString m_lastSentText;
    // What m_lastSentText was before the last outgoing frame.
    QString m_sentBefore;
    QString m_lastReceivedText;
    // The last local text refused as too long: it is not encoded and logged again at every tick.
    QString m_refusedText;
};

} // namespace lumo
