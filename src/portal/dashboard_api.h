#pragma once

#include "core/json.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

class ApiClient;

// The two counters of "/api/dashboard/stats".
struct DashboardStats {
    int connectedDevices = 0;
    int activeSessions = 0;

    friend bool operator==(const DashboardStats &, const DashboardStats &) = default;
};

// Reads the dashboard statistics over the shared client (its base URL, bearer token and time-outs).
// GUI thread only.
class DashboardApi final {
public:
    explicit DashboardApi(std::shared_ptr<ApiClient> client);

    // None for a failed request (ApiError) and for a body that is not a JSON object; a field of the
    // wrong type throws JsonReadError to the caller.
    QCoro::Task<std::optional<DashboardStats>> fetchDashboardStats();

private:
    std::shared_ptr<ApiClient> m_client;
};

// "connectedDevices" and "activeSessions": absent or null is 0, an integer is taken (clamped to
// the int range), any other type throws JsonReadError. Other keys are ignored.
[[nodiscard]] DashboardStats parseDashboardStats(const Json &reply);

} // namespace lumo
