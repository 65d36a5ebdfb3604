#include "api_routes.h"
#include "router.h"
#include "server_state.h"

namespace lumo::devserver {

void addSettingsRoutes(Router &router, ServerState &state)
{
    // An unknown group is an empty list, not an error: the client treats a missing group as "no settings".
    router.get(QStringLiteral("/api/settings/group/<name>"), [&state](const HttpRequest &request) {
        Json rows = Json::array();
        const auto group = state.settingsGroups.find(request.param(QStringLiteral("name")).toStdString());
        if (group != state.settingsGroups.end()) {
            for (const SettingEntry &entry : group->second) {
                rows.push_back(Json{{"key", entry.key}, {"value", entry.value}});
            }
        }
        return HttpReply::json(200, rows);
    });
}

} // namespace lumo::devserver
