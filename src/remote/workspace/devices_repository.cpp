/*
 * Maps the JSON reply for a device code to a DeviceInfo and passes an empty reply on as no device.
 */
#include "remote/workspace/devices_repository.h"

#include "core/json.h"
#include "remote/workspace/devices_api.h"

namespace lumo {

DevicesRepository::DevicesRepository(std::shared_ptr<DevicesApi> api) : m_api(std::move(api))
{
}

QCoro::Task<std::optional<DeviceInfo>> DevicesRepository::fetchDeviceInfo(QString code)
{
    // The local copy keeps the API object alive during the await, even if the repository is
    // destroyed meanwhile.
    const std::shared_ptr<DevicesApi> api = m_api;
    const std::optional<Json> reply = co_await api->fetchDeviceJson(code);
    if (!reply) {
        co_return std::nullopt;
    }
    // Absent members read as empty texts; members of another type fail the lookup.
    co_return DeviceInfo{strict::optionalString(*reply, "deviceCode").value_or(QString()),
                         strict::optionalString(*reply, "deviceName").value_or(QString()),
                         strict::optionalString(*reply, "platform").value_or(QString())};
}

} // namespace lumo
