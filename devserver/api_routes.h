#pragma once

namespace lumo::devserver {

class Router;
struct ServerState;

// One function per area of the REST API; each registers its routes on the router and keeps its
// data in the shared state. A new area gets a new *_routes.cpp and a line in DevServer.
void addSettingsRoutes(Router &router, ServerState &state);
void addDiagnosticsRoutes(Router &router, ServerState &state);
void addSessionRoutes(Router &router, ServerState &state);
void addAuthRoutes(Router &router, ServerState &state);
// "/api/dashboard/stats" for a signed-in account.
void addDashboardRoutes(Router &router, ServerState &state);
// "/downloads/<file>": a stand-in installer for the desktop update's download.
void addDownloadRoutes(Router &router);
void addFeedbackRoutes(Router &router, ServerState &state);
// "/__test/auth/account?email=...": the account's id, verification state, current code and last
// reset token, as a developer would read them on the console.
void addAuthControlRoutes(Router &router, ServerState &state);
// The required desktop version of the signed-in account.
void addUpdateRoutes(Router &router, ServerState &state);
// "/__test/download" changes the Windows download, "/__test/required-desktop-version" the minimum.
void addUpdateControlRoutes(Router &router, ServerState &state);

} // namespace lumo::devserver
