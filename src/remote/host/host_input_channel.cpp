/*
 * Takes messages from the host's input channel, decodes them to text and offers each to two
 * handlers in turn. The control handler looks first and reports whether it consumed the message;
 * what it declines goes to the input handler, which passes it to the shared InputInjector. Both
 * parse the text themselves, but the control handler stays silent about malformed JSON, so a bad
 * message is logged once. Exceptions raised while handling input end in the log rather than in the
 * caller.
 */
#include "remote/host/host_input_channel.h"

#include "remote/host/input_injector.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <exception>
#include <stdexcept>

namespace lumo {

namespace {

Q_LOGGING_CATEGORY(lcInputChannel, "lumo.remote.host.input")

void logInputError(const QString &error)
{
    qCWarning(lcInputChannel).noquote() << QStringLiteral("[InputHandler] Error: ") + error;
}

Json parseText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    Json value = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        throw std::runtime_error("message is not valid JSON");
    }
    if (!value.is_object()) {
        throw std::runtime_error("message is not a JSON object");
    }
    return value;
}

} // namespace

bool handleHostControlMessage(const QString &text, const std::function<void(const Json &settings)> &applySettings)
{
    try {
        const Json message = parseText(text);
        const auto type = message.find("type");
        if (type == message.end()) {
            return false;
        }
        if (!type->is_string()) {
            return false;
        }
        // get_ref throws on a non-string, hence the check before it; the reference points into
        // message and is valid as long as that lives.
        const std::string &name = type->get_ref<const std::string &>();
        if (name == "session-keepalive") {
            return true;
        }
        if (name == "session-settings") {
            const auto settings = message.find("settings");
            if (settings != message.end() && settings->is_object() && applySettings) {
                applySettings(*settings);
            }
            // Consumed even when settings is missing or not an object; returning false would send
            // it on to the injector as input.
            return true;
        }
        return false;
    } catch (const std::exception &) {
        // Not a control message after all: the input path logs what is wrong with it.
        return false;
    }
}

void handleInputMessageText(const QString &text)
{
    try {
        const Json message = parseText(text);
        const auto type = message.find("type");
        // A missing or null type is dropped without a log line, while a type of 5 is logged as an
        // error.
        if (type == message.end() || type->is_null()) {
            return;
        }
        if (!type->is_string()) {
            throw std::runtime_error("field \"type\" is not a string");
        }
        InputInjector::instance().injectInputMessage(message);
    } catch (const std::exception &error) {
        logInputError(QString::fromUtf8(error.what()));
    } catch (...) {
        logInputError(QStringLiteral("unknown error"));
    }
}

void onHostInputChannelMessage(const QByteArray &data, bool isBinary,
                               const std::function<void(const Json &settings)> &applySettings)
{
    QString text;
    if (isBinary) {
        // Stateless: a sequence cut off at the end is an error too, not something to wait for.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        // decode() converts lazily, during this assignment, so hasError() has a meaning from here
        // on and not earlier.
        text = decoder.decode(data);
        if (decoder.hasError()) {
            logInputError(QStringLiteral("binary message is not valid UTF-8"));
            return;
        }
    } else {
        // fromUtf8 puts replacement characters in place of invalid bytes instead of reporting an
        // error.
        text = QString::fromUtf8(data);
    }
    if (handleHostControlMessage(text, applySettings)) {
        return;
    }
    handleInputMessageText(text);
}

} // namespace lumo
