#pragma once

#include <QString>

namespace lumo {

// The catch-all for the whole life of the window: errors nothing else caught end here and go to
// the local developer log only ("Lumo bootstrap crashed" under "lumo.bootstrap"). The window carries on.
void onBootstrapZoneError(const QString &error, const QString &stackTrace);

// Routes uncaught errors (spawned work, escaped event-handler exceptions) to onBootstrapZoneError.
void installErrorGuard();

} // namespace lumo
