/*
 * Routes uncaught errors into one critical log entry holding the time in epoch milliseconds, the
 * error and its stack, once installErrorGuard() has registered the handler.
 */
#include "app/error_guard.h"

#include "core/async.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace lumo {

Q_LOGGING_CATEGORY(lcBootstrap, "lumo.bootstrap")

void onBootstrapZoneError(const QString &error, const QString &stackTrace)
{
    qCCritical(lcBootstrap).noquote() << "Lumo bootstrap crashed"
                                      << "| time:" << QDateTime::currentMSecsSinceEpoch() << "| error:" << error
                                      << "| stack:" << stackTrace;
}

void installErrorGuard()
{
    setUncaughtErrorHandler(&onBootstrapZoneError);
}

} // namespace lumo
