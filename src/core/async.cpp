/*
 * Runs coroutine tasks that nobody awaits and reports what they throw. spawn() wraps a task in
 * runGuarded(), which passes any exception to reportUncaughtError(); awaitAtMost() builds on
 * spawn(), so a task that outlasts its time-out keeps running under the same guard.
 */
#include "core/async.h"

#include "platform/stack_trace/stack_trace.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace lumo {

Q_LOGGING_CATEGORY(lcAsync, "lumo.bootstrap")

namespace {

// Lets a waiter with a time-out hear when a detached task ends.
class Completion final : public QObject {
    Q_OBJECT

public:
    bool isDone = false;

Q_SIGNALS:
    void done();
};

QCoro::Task<> runGuarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The stack is taken after unwinding, so it shows this catch site, not the place of the
        // throw.
        reportUncaughtError(describeException(std::current_exception()),
                            QString::fromStdString(platform::currentStackTrace()));
    }
}

} // namespace

void reportUncaughtError(const QString &error, const QString &stackTrace)
{
    qCCritical(lcAsync).noquote() << "Lumo bootstrap crashed"
                                  << "| time:" << QDateTime::currentMSecsSinceEpoch() << "| error:" << error
                                  << "| stack:" << stackTrace;
}

// The pointer must not be null, as rethrowing a null one is undefined.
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

CaughtFailure catchFailure()
{
    return CaughtFailure{describeException(std::current_exception()),
                         QString::fromStdString(platform::currentStackTrace())};
}

void spawn(QCoro::Task<> task)
{
    // Dropping the returned task detaches it; QCoro frees the frame when it finishes.
    runGuarded(std::move(task));
}

QCoro::Task<bool> awaitAtMost(QCoro::Task<> task, std::chrono::milliseconds timeout)
{
    auto completion = std::make_shared<Completion>();
    // The lambda captures nothing: parameters live in the coroutine frame, while captures would
    // die with the temporary lambda.
    spawn([](QCoro::Task<> inner, std::shared_ptr<Completion> completion) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await std::move(inner);
        } catch (...) {
            // Held back until done() is out, so a failed task also counts as finished; the rethrow
            // then reaches runGuarded().
            failure = std::current_exception();
        }
        completion->isDone = true;
        Q_EMIT completion->done();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }(std::move(task), completion));
    // A task that never suspends has already emitted done() by now, and waiting for it would run
    // into the time-out.
    if (completion->isDone) {
        co_return true;
    }
    const auto finished = co_await qCoro(completion.get(), &Completion::done, timeout);
    co_return finished.has_value();
}

} // namespace lumo

#include "async.moc"
