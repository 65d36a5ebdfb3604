#include "core/settings_group.h"

#include "core/api_client.h"

namespace lumo {

QCoro::Task<Json> fetchSettingsGroup(QString name)
{
    const std::unique_ptr<ApiClient> client = createApiClient();
    const ApiResponse response = co_await client->get(QStringLiteral("/api/settings/group/") + name);
    co_return response.data;
}

} // namespace lumo
