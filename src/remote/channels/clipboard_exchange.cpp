#include "remote/channels/clipboard_exchange.h"

#include "core/json.h"
#include "core/log_rate_limiter.h"

#include <QLoggingCategory>

#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcClipboard, "lumo.remote.clipboard")

namespace {

constexpr char kClipboardSyncType[] = "clipboard-sync";

// Lines about what the peer sent: a flood of bad frames must not flood the log too.
LogRateLimiter &peerFrameLog()
{
    static LogRateLimiter limiter;
    return limiter;
}

} // namespace

ClipboardDirections viewerClipboardDirections(ClipboardSyncMode mode)
{
    switch (mode) {
    case ClipboardSyncMode::bidirectional:
        return {.maySend = true, .mayWrite = true};
    case ClipboardSyncMode::hostToViewer:
        return {.maySend = false, .mayWrite = true};
    case ClipboardSyncMode::viewerToHost:
        return {.maySend = true, .mayWrite = false};
    case ClipboardSyncMode::disabled:
        break;
    }
    return {};
}

ClipboardDirections hostClipboardDirections(const QString &modeName)
{
    if (modeName == QLatin1String("bidirectional")) {
        return {.maySend = true, .mayWrite = true};
    }
    if (modeName == QLatin1String("hostToViewer")) {
        return {.maySend = true, .mayWrite = false};
    }
    if (modeName == QLatin1String("viewerToHost")) {
        return {.maySend = false, .mayWrite = true};
    }
    return {};
}

QByteArray ClipboardExchange::frameFor(const QString &text)
{
    return dumpJsonBytes(Json{{"type", kClipboardSyncType}, {"text", toUtf8(text)}});
}

bool ClipboardExchange::isKnown(const QString &trimmed) const
{
    // Received text is written untrimmed and read back trimmed: " abc " from the peer must not
    // go back to it as "abc".
    return trimmed == m_lastSentText || trimmed == m_lastReceivedText || trimmed == m_lastReceivedText.trimmed();
}

std::optional<QByteArray> ClipboardExchange::outgoing(const QString &clipboardText, ClipboardDirections directions)
{
    if (!directions.maySend) {
        return std::nullopt;
    }
    const QString text = clipboardText.trimmed();
    if (text.isEmpty() || isKnown(text) || text == m_refusedText) {
        return std::nullopt;
    }
    // Every UTF-16 unit takes at least one byte: a text longer than the limit is refused unencoded.
    QByteArray frame = text.size() > kMaxFrameBytes ? QByteArray() : frameFor(text);
    if (frame.isEmpty() || frame.size() > kMaxFrameBytes) {
        m_refusedText = text;
        qCInfo(lcClipboard).noquote() << "[Clipboard] a text of" << text.size()
                                      << "characters is over the channel's message limit: not sent";
        return std::nullopt;
    }
    m_sentBefore = std::exchange(m_lastSentText, text);
    return frame;
}

void ClipboardExchange::outgoingNotSent()
{
    m_lastSentText = m_sentBefore;
}

std::optional<QString> ClipboardExchange::incoming(const QByteArray &frame, ClipboardDirections directions)
{
    if (frame.size() > kMaxFrameBytes) {
        if (const std::optional<QString> line = peerFrameLog().admit(
                QStringLiteral("oversized"), QStringLiteral("[Clipboard] a frame of %1 bytes from the peer is over "
                                                            "the limit: dropped")
                                                 .arg(frame.size()))) {
            qCInfo(lcClipboard).noquote() << *line;
        }
        return std::nullopt;
    }
    // The parser refuses malformed UTF-8, so a binary frame is held to the same rule as a text one.
    const std::optional<Json> message = lenient::parseObject(frame);
    if (!message || lenient::string(*message, "type") != QLatin1String(kClipboardSyncType)) {
        return std::nullopt;
    }
    QString text = lenient::string(*message, "text");
    if (text.isEmpty() || text == m_lastReceivedText || !directions.mayWrite) {
        return std::nullopt;
    }
    m_lastReceivedText = text;
    m_lastSentText = text;
    return text;
}

} // namespace lumo
