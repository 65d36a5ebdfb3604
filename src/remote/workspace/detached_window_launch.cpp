/*
 * Turns a window's start arguments and standard input into the session it opens with, and a
 * session into the JSON text that carries it there. The read function with two parameters does the
 * main work: it takes the bridge's name and token from the input, opens the bridge, takes the
 * payload and parses it. An empty result means the start isn't a viewer window's, while an
 * exception means a window start that can't go on. Building and parsing must keep to the same keys
 * and type tag.
 */
#include "remote/workspace/detached_window_launch.h"

#include "remote/workspace/viewer_window_bridge_client.h"

#include "platform/system/standard_input.h"

namespace lumo {

namespace {

constexpr char kPayloadType[] = "viewer_detached_window";
// The main window writes two short lines and closes the pipe at once.
constexpr std::size_t kMaxLaunchInputBytes = 4096;
constexpr std::chrono::milliseconds kLaunchInputTimeout{5000};

bool isWindowStart(const QStringList &arguments)
{
    // arguments[0] is the program itself.
    return arguments.size() >= 2 && arguments.at(1) == QLatin1StringView("multi_window");
}

} // namespace

Json DetachedSessionHandoff::toMap() const
{
    Json map = Json::object();
    map["id"] = toUtf8(id);
    map["code"] = toUtf8(code);
    map["password"] = toUtf8(password);
    // An empty token leaves the key out altogether, so a session that has none is written with
    // three keys.
    if (!resumeToken.isEmpty()) {
        map["resumeToken"] = toUtf8(resumeToken);
    }
    return map;
}

std::optional<DetachedSessionHandoff> DetachedSessionHandoff::fromMap(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    DetachedSessionHandoff handoff{lenient::text(value, "id"), lenient::text(value, "code"),
                                   lenient::text(value, "password"), lenient::string(value, "resumeToken")};
    if (handoff.id.isEmpty() || handoff.code.isEmpty() || handoff.password.isEmpty()) {
        return std::nullopt;
    }
    return handoff;
}

QString buildDetachedWindowPayload(const DetachedSessionHandoff &handoff)
{
    Json payload = Json::object();
    payload["type"] = kPayloadType;
    payload["session"] = handoff.toMap();
    return toQString(dumpJson(payload));
}

std::optional<DetachedSessionHandoff> parseDetachedWindowArgument(const QString &text)
{
    // Blank text is sorted out before parsing because it isn't JSON and would otherwise throw. So
    // "" gives none, "{" throws, and {"type":"x"} gives none.
    if (text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QByteArray utf8 = text.toUtf8();
    const Json value = parseJson(utf8);
    if (value.is_discarded()) {
        throw DetachedWindowArgumentError("detached window argument is not valid JSON");
    }
    if (!value.is_object() || lenient::text(value, "type") != QLatin1StringView(kPayloadType)) {
        return std::nullopt;
    }
    const auto session = value.find("session");
    return session == value.end() ? std::nullopt : DetachedSessionHandoff::fromMap(*session);
}

QCoro::Task<std::optional<DetachedWindowLaunch>> readDetachedWindowLaunch(QStringList arguments)
{
    if (!isWindowStart(arguments)) {
        co_return std::nullopt;
    }
    // Reading waits until the arguments have marked a window start, so a main window's start is
    // never held up here. Missing input leaves launchInput empty, which the overload below rejects
    // with an exception.
    const std::optional<std::string> input =
        platform::readStandardInputToEnd(kMaxLaunchInputBytes, kLaunchInputTimeout);
    // A named local, not a temporary inside the co_await: g++ 12 destroys a conditional's temporary
    // in a co_await expression twice.
    QByteArray launchInput;
    if (input) {
        launchInput = QByteArray::fromStdString(*input);
    }
    co_return co_await readDetachedWindowLaunch(std::move(arguments), std::move(launchInput));
}

QCoro::Task<std::optional<DetachedWindowLaunch>> readDetachedWindowLaunch(QStringList arguments, QByteArray launchInput)
{
    if (!isWindowStart(arguments)) {
        co_return std::nullopt;
    }
    const QString windowId = arguments.value(2);
    // "name\ntoken\n" splits into "name", "token" and an empty third part that is ignored. value()
    // gives an empty array for a missing line, so short input ends in the exception below, not in
    // an out-of-range access.
    const QList<QByteArray> lines = launchInput.split('\n');
    const QString serverName = QString::fromUtf8(lines.value(0)).trimmed();
    const QString token = QString::fromUtf8(lines.value(1)).trimmed();
    if (windowId.isEmpty() || serverName.isEmpty() || token.isEmpty()) {
        throw DetachedWindowArgumentError("detached window started without its main window's bridge");
    }
    std::shared_ptr<ViewerWindowBridgeClient> bridge;
    QString payload;
    try {
        bridge = co_await ViewerWindowBridgeClient::open(serverName);
        payload = co_await bridge->takePayload(windowId, token);
    } catch (const WindowBridgeError &error) {
        throw DetachedWindowArgumentError(std::string("detached window definition can't be read: ") + error.what());
    }
    // A payload that isn't JSON throws from here, outside the try block, and so keeps its own
    // message.
    const auto handoff = parseDetachedWindowArgument(payload);
    if (!handoff) {
        co_return std::nullopt;
    }
    co_return DetachedWindowLaunch{windowId, *handoff, bridge};
}

} // namespace lumo
