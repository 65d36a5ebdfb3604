/*
 * Registers the POST route that appends a client's JSON object to the log list in the shared
 * server state and answers 204.
 */
#include "api_routes.h"
#include "router.h"
#include "server_state.h"

namespace lumo::devserver {

namespace {

// Enough for a long dev run; the oldest entries go first.
constexpr std::size_t kMaxClientLogs = 1000;

} // namespace

void addDiagnosticsRoutes(Router &router, ServerState &state)
{
    router.post(QStringLiteral("/api/diagnostics/client-log"), [&state](const HttpRequest &request) {
        Json entry = request.jsonBody();
        if (!entry.is_object()) {
            throw HttpError(400, "A client log entry must be a JSON object");
        }
        // With 1000 entries stored, one leaves before the new one joins, so the list stays at
        // 1000.
        if (state.clientLogs.size() >= kMaxClientLogs) {
            state.clientLogs.erase(state.clientLogs.begin());
        }
        state.clientLogs.push_back(std::move(entry));
        return HttpReply::noContent();
    });
}

} // namespace lumo::devserver
