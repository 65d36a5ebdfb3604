/*
 * Holds the state of a device lookup and emits changed() when it moves on. A lookup can outlast
 * the store or be overtaken by a newer one, so after its wait it checks both before it touches the
 * state.
 */
#include "remote/workspace/device_lookup_store.h"

#include <QLoggingCategory>

namespace lumo {

Q_LOGGING_CATEGORY(lcDeviceLookup, "lumo.remote.workspace.devices")

DeviceLookupStore::DeviceLookupStore(std::shared_ptr<DeviceInfoSource> devices, QObject *parent)
    : QObject(parent), m_devices(std::move(devices))
{
}

DeviceLookupStore::~DeviceLookupStore()
{
    m_liveness.invalidate();
}

void DeviceLookupStore::setLookupCode(const QString &text)
{
    const QString code = text.trimmed();
    if (code == m_code) {
        return;
    }
    m_code = code;
    Q_EMIT changed();
}

QCoro::Task<> DeviceLookupStore::lookupDevice()
{
    if (m_code.isEmpty()) {
        m_error = QStringLiteral("Lutfen cihaz kodu girin.");
        m_device.reset();
        Q_EMIT changed();
        co_return;
    }
    // Two quick lookups get numbers 1 and 2; when the first resumes it finds 2 here and drops its
    // result.
    const quint64 lookup = ++m_lookup;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();

    const auto alive = m_liveness.token();
    // The source and code are copied into locals, so the wait doesn't depend on members that may
    // change or go.
    const std::shared_ptr<DeviceInfoSource> devices = m_devices;
    const QString code = m_code;
    std::optional<DeviceInfo> found;
    std::exception_ptr failure;
    try {
        if (devices) {
            found = co_await devices->fetchDeviceInfo(code);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Must precede any use of a member, since the store may be destroyed by now.
    if (!alive) {
        co_return;
    }
    if (lookup != m_lookup) {
        if (failure) {
            qCWarning(lcDeviceLookup).noquote()
                << "[DeviceLookup] a superseded lookup failed:" << describeException(failure);
        }
        co_return;
    }
    m_loading = false;
    if (failure) {
        // Listeners learn that loading has ended before the exception leaves the task.
        Q_EMIT changed();
        std::rethrow_exception(failure);
    }
    if (found) {
        m_device = std::move(found);
    } else {
        m_error = QStringLiteral("Cihaz bulunamadi.");
        m_device.reset();
    }
    Q_EMIT changed();
}

} // namespace lumo
