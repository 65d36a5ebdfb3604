#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

class ApiClient;

// The device lookup endpoint on the shared API client (base URL and bearer token come from it).
class DevicesApi final {
public:
    explicit DevicesApi(std::shared_ptr<ApiClient> client);

    // "/api/devices/" + the code as one percent-encoded path segment; none for a code that can't
    // be one ("", "." and ".." would name another resource once the path is normalised).
    [[nodiscard]] static std::optional<QString> devicePath(const QString &code);

    // The reply object; none when the reply is not an object, for every failure of the HTTP client
    // and for a code that can't be sent. Anything else is passed on.
    QCoro::Task<std::optional<Json>> fetchDeviceJson(QString code);

private:
    std::shared_ptr<ApiClient> m_client;
};

} // namespace lumo
