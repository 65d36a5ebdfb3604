#include "remote/session/host_input_channel.h"

#include "core/log_rate_limiter.h"
#include "remote/session/input_injector.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <exception>
#include <optional>
#include <stdexcept>

namespace lumo {

namespace {

Q_LOGGING_CATEGORY(lcInputChannel, "lumo.remote.host.input")

// Lines about what a peer sent: a flood of bad input must not flood the log too.
LogRateLimiter &peerInputLog()
{
    static LogRateLimiter limiter;
    return limiter;
}

void logInputError(const QString &error)
{
    if (const auto line =
            peerInputLog().admit(QStringLiteral("error"), QStringLiteral("[InputHandler] Error: ") + error)) {
        qCWarning(lcInputChannel).noquote() << *line;
    }
}

std::optional<Json> parseMessage(const QByteArray &utf8)
{
    try {
        return lenient::parseObject(utf8);
    } catch (...) {
        return std::nullopt; // out of memory: nothing here throws
    }
}

bool handleControlObject(const Json &message, const std::function<void(const Json &settings)> &applySettings)
{
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) {
        return false;
    }
    const std::string &name = type->get_ref<const std::string &>();
    if (name == "session-keepalive") {
        return true;
    }
    if (name == "session-settings") {
        const auto settings = message.find("settings");
        if (settings != message.end() && settings->is_object() && applySettings) {
            try {
                applySettings(*settings);
            } catch (...) {
                // Not applied: the input path gets the message and finds nothing to inject in it.
                return false;
            }
        }
        return true;
    }
    return false;
}

void handleInputObject(InputInjector &injector, const Json &message)
{
    try {
        const auto type = message.find("type");
        if (type == message.end() || type->is_null()) {
            return;
        }
        if (!type->is_string()) {
            throw std::runtime_error("field \"type\" is not a string");
        }
        injector.injectInputMessage(message);
    } catch (const std::exception &error) {
        logInputError(QString::fromUtf8(error.what()));
    } catch (...) {
        logInputError(QStringLiteral("unknown error"));
    }
}

void logDroppedOversized(qsizetype size)
{
    if (const auto line =
            peerInputLog().admit(QStringLiteral("oversized"),
                                 QStringLiteral("[InputHandler] Dropped an input message of %1 bytes (limit %2)")
                                     .arg(size)
                                     .arg(kMaxInputMessageBytes))) {
        qCWarning(lcInputChannel).noquote() << *line;
    }
}

// The object in one channel message; none (logged) when it is oversized, not UTF-8 or not an object.
std::optional<Json> decodeChannelMessage(const QByteArray &data, bool isBinary)
{
    // Checked before any decoding: a big message costs the GUI thread time in proportion to its size.
    if (data.size() > kMaxInputMessageBytes) {
        logDroppedOversized(data.size());
        return std::nullopt;
    }
    // Stateless: a sequence cut off at the end is an error too, not something to wait for.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data);
    std::optional<Json> message;
    if (!decoder.hasError()) {
        message = parseMessage(data);
    } else if (isBinary) {
        logInputError(QStringLiteral("binary message is not valid UTF-8"));
        return std::nullopt;
    } else {
        // A text message is read leniently: bad bytes stand for U+FFFD.
        message = parseMessage(text.toUtf8());
    }
    if (!message) {
        logInputError(QStringLiteral("message is not a JSON object"));
    }
    return message;
}

} // namespace

bool handleHostControlMessage(const QString &text, const std::function<void(const Json &settings)> &applySettings)
{
    const std::optional<Json> message = parseMessage(text.toUtf8());
    return message && handleControlObject(*message, applySettings);
}

HostInputRoute::HostInputRoute(InputInjector &injector)
    : m_injector(injector), m_queue([&injector](const Json &message) { handleInputObject(injector, message); })
{
}

HostInputRoute::~HostInputRoute()
{
    if (m_touched) {
        release();
    }
}

void HostInputRoute::onMessage(const QByteArray &data, bool isBinary,
                               const std::function<void(const Json &settings)> &applySettings)
{
    m_touched = true;
    std::optional<Json> message = decodeChannelMessage(data, isBinary);
    if (!message || handleControlObject(*message, applySettings)) {
        return;
    }
    const auto type = message->find("type");
    if (type == message->end() || type->is_null()) {
        return;
    }
    if (!type->is_string()) {
        logInputError(QStringLiteral("field \"type\" is not a string"));
        return;
    }
    m_queue.push(std::move(*message));
}

void HostInputRoute::release()
{
    m_queue.clear();
    m_injector.setHostCursorVisible(true);
    m_injector.releasePressed();
    m_touched = false;
}

} // namespace lumo
