#include "api_routes.h"
#include "auth_accounts.h"
#include "router.h"
#include "server_state.h"

#include <set>

namespace lumo::devserver {

void addDashboardRoutes(Router &router, ServerState &state)
{
    // Counted from the relay's live connections: a device is a host key with an open host
    // connection, an active session one whose host admitted a viewer that is still connected.
    router.get(QStringLiteral("/api/dashboard/stats"), [&state](const HttpRequest &request) {
        const QByteArray header = request.header("authorization");
        const QByteArray prefix = "Bearer ";
        if (!header.startsWith(prefix) || !verifyAccessToken(header.mid(prefix.size()))) {
            return HttpReply::error(401, QStringLiteral("Oturum gerekli."));
        }
        std::set<std::string> devices;
        int activeSessions = 0;
        for (const auto &[id, session] : state.remoteSessions) {
            if (!session.host.isNull()) {
                devices.insert(session.hostKey);
                if (!session.admittedViewer.isNull()) {
                    ++activeSessions;
                }
            }
        }
        return HttpReply::json(200, Json{{"connectedDevices", devices.size()}, {"activeSessions", activeSessions}});
    });
}

} // namespace lumo::devserver
