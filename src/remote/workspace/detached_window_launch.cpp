#include "remote/workspace/detached_window_launch.h"

namespace lumo {

namespace {

constexpr char kPayloadType[] = "viewer_detached_window";

} // namespace

Json DetachedSessionHandoff::toMap() const
{
    Json map = Json::object();
    map["id"] = toUtf8(id);
    map["code"] = toUtf8(code);
    map["password"] = toUtf8(password);
    return map;
}

std::optional<DetachedSessionHandoff> DetachedSessionHandoff::fromMap(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    DetachedSessionHandoff handoff{lenient::text(value, "id"), lenient::text(value, "code"),
                                   lenient::text(value, "password")};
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
    // arguments[0] is the program itself.
    if (arguments.size() < 2 || arguments.at(1) != QLatin1StringView("multi_window")) {
        co_return std::nullopt;
    }
    const QString windowId = arguments.value(2);
    const auto handoff = parseDetachedWindowArgument(arguments.value(3));
    if (!handoff) {
        co_return std::nullopt;
    }
    co_return DetachedWindowLaunch{windowId, *handoff};
}

} // namespace lumo
