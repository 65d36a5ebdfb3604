/*
 * Turns a device code into a request path and hands back the reply only when it is a JSON object.
 * An unusable code, a null client, an ApiError and a non-object reply all give the same empty
 * result.
 */
#include "remote/workspace/devices_api.h"

#include "core/api_client.h"

#include <QUrl>

namespace lumo {

DevicesApi::DevicesApi(std::shared_ptr<ApiClient> client) : m_client(std::move(client))
{
}

std::optional<QString> DevicesApi::devicePath(const QString &code)
{
    if (code.isEmpty() || code == QLatin1String(".") || code == QLatin1String("..")) {
        return std::nullopt;
    }
    // Everything but the unreserved characters is encoded, "/", "?", "#" and "%" included.
    return QStringLiteral("/api/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(code));
}

// The code is taken by value so that the coroutine frame owns it across the await.
QCoro::Task<std::optional<Json>> DevicesApi::fetchDeviceJson(QString code)
{
    const std::optional<QString> path = devicePath(code);
    if (!path || !m_client) {
        co_return std::nullopt;
    }
    // Holds the client for the length of the request.
    const std::shared_ptr<ApiClient> client = m_client;
    try {
        const ApiResponse response = co_await client->get(*path);
        if (!response.data.is_object()) {
            co_return std::nullopt;
        }
        co_return response.data;
    } catch (const ApiError &) {
        co_return std::nullopt;
    }
}

} // namespace lumo
