/*
 * Fetches the dashboard counters over the shared API client and turns the JSON reply into a
 * DashboardStats. A failed request or a non-object body ends as an empty optional, while a
 * mistyped counter travels up as an exception.
 */
#include "portal/dashboard_api.h"

#include "core/api_client.h"

#include <limits>

namespace lumo {

namespace {

// Non-negative integers are parsed as unsigned and negative ones as signed, hence the two
// branches. 3000000000 becomes 2147483647, while -5 stays -5 because only the int range is
// enforced. A float such as 2.0 throws.
int counterOf(const Json &reply, const char *key)
{
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null()) {
        return 0;
    }
    if (!it->is_number_integer()) {
        throw JsonReadError(std::string("dashboard stats: \"") + key + "\" is not an integer");
    }
    // A 64-bit value from outside is clamped before it becomes an int.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                   : static_cast<int>(value);
    }
    const auto value = it->get<std::int64_t>();
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

} // namespace

DashboardStats parseDashboardStats(const Json &reply)
{
    const Json &object = strict::object(reply, "dashboard stats");
    DashboardStats stats;
    stats.connectedDevices = counterOf(object, "connectedDevices");
    stats.activeSessions = counterOf(object, "activeSessions");
    return stats;
}

DashboardApi::DashboardApi(std::shared_ptr<ApiClient> client) : m_client(std::move(client))
{
}

QCoro::Task<std::optional<DashboardStats>> DashboardApi::fetchDashboardStats()
{
    ApiResponse response;
    try {
        auto request = m_client->get(QStringLiteral("/api/dashboard/stats"));
        response = co_await std::move(request);
    } catch (const ApiError &) {
        co_return std::nullopt;
    }
    if (!response.data.is_object()) {
        co_return std::nullopt;
    }
    // Parsed outside the try block, so a JsonReadError goes to whoever awaits the task.
    co_return parseDashboardStats(response.data);
}

} // namespace lumo
