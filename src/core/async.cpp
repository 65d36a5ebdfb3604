#include "core/async.h"

#include "platform/stack_trace/stack_trace.h"

#include <QLoggingCategory>

#include <exception>

namespace lumo {

Q_LOGGING_CATEGORY(lcAsync, "lumo.bootstrap")

namespace {

UncaughtErrorHandler &uncaughtHandler()
{
    static UncaughtErrorHandler handler;
    return handler;
}

QCoro::Task<> runGuarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(describeException(std::current_exception()),
                            QString::fromStdString(platform::currentStackTrace()));
    }
}

} // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler handler)
{
    uncaughtHandler() = std::move(handler);
}

void reportUncaughtError(const QString &error, const QString &stackTrace)
{
    if (const auto &handler = uncaughtHandler()) {
        handler(error, stackTrace);
        return;
    }
    qCCritical(lcAsync).noquote() << "Uncaught error:" << error;
}

QString describeException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void spawn(QCoro::Task<> task)
{
    // Dropping the returned task detaches it; QCoro frees the frame when it finishes.
    runGuarded(std::move(task));
}

} // namespace lumo
