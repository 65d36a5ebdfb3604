#pragma once

#include "core/async.h"
#include "remote/workspace/devices_repository.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

// The state of one devices page: the typed code and the outcome of the latest lookup. A newer
// lookup supersedes the older ones: their replies change nothing when they come. GUI thread only.
class DeviceLookupStore final : public QObject {
    Q_OBJECT

public:
    explicit DeviceLookupStore(std::shared_ptr<DeviceInfoSource> devices, QObject *parent = nullptr);
    ~DeviceLookupStore() override;

    [[nodiscard]] const QString &code() const { return m_code; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] const std::optional<DeviceInfo> &device() const { return m_device; }

    // Keeps the text trimmed.
    void setLookupCode(const QString &text);
    // Completes when this lookup is over. A failure other than "not found" (a mistyped reply)
    // ends the loading and is passed on, unless a newer lookup has started meanwhile.
    QCoro::Task<> lookupDevice();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<DeviceInfoSource> m_devices;
    QString m_code;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<DeviceInfo> m_device;
    quint64 m_lookup = 0; // the number of the latest lookup
    Liveness m_liveness;
};

} // namespace lumo
