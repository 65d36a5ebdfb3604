#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

class DevicesApi;

struct DeviceInfo {
    QString deviceCode;
    QString deviceName;
    QString platform;

    friend bool operator==(const DeviceInfo &, const DeviceInfo &) = default;
};

// Where the device lookup store gets its devices from.
class DeviceInfoSource {
public:
    virtual ~DeviceInfoSource() = default;
    // None when there is no such device (or the backend could not say); a reply with mistyped
    // fields throws JsonReadError.
    virtual QCoro::Task<std::optional<DeviceInfo>> fetchDeviceInfo(QString code) = 0;
};

class DevicesRepository final : public DeviceInfoSource {
public:
    explicit DevicesRepository(std::shared_ptr<DevicesApi> api);

    QCoro::Task<std::optional<DeviceInfo>> fetchDeviceInfo(QString code) override;

private:
    std::shared_ptr<DevicesApi> m_api;
};

} // namespace lumo
