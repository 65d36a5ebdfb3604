#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace lumo {

// GET "/api/settings/group/<name>" through a fresh client of createApiClient and yields the reply
// body as it came (each caller reads its group with its own rules). Throws ApiError.
QCoro::Task<Json> fetchSettingsGroup(QString name);

} // namespace lumo
