/*
 * Fetches one named settings group from the server and returns the response's data; a null client
 * becomes a cancelled ApiError, so callers handle one error type.
 */
#include "core/settings_group.h"

#include "core/api_client.h"

namespace lumo {

QCoro::Task<Json> fetchSettingsGroup(std::shared_ptr<ApiClient> client, QString name)
{
    if (!client) {
        throw ApiError(ApiError::Kind::cancelled, QStringLiteral("No API client (GET settings group %1)").arg(name));
    }
    const ApiResponse response = co_await client->get(QStringLiteral("/api/settings/group/") + name);
    co_return response.data;
}

} // namespace lumo
