#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace lumo {

class ApiClient;

// GET "/api/settings/group/<name>" through `client` and yields the reply body as it came (each
// caller reads its group with its own rules). Throws ApiError, also for a missing client.
QCoro::Task<Json> fetchSettingsGroup(std::shared_ptr<ApiClient> client, QString name);

} // namespace lumo
