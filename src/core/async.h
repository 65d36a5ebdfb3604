#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace lumo {

// Where exceptions that nothing caught end up: the local developer log only ("Lumo bootstrap crashed"
// under "lumo.bootstrap", which the error hooks keep out of the remote log). The app carries on.
void reportUncaughtError(const QString &error, const QString &stackTrace);

// Text form of whatever was thrown, for logs and error views.
[[nodiscard]] QString describeException(std::exception_ptr error);

// What failed, with where: for error views and remote log records.
struct CaughtFailure {
    QString message;
    QString stackTrace;
};
// Inside a catch block: the exception being handled, and the current stack.
[[nodiscard]] CaughtFailure catchFailure();

// Compiler note (g++ 12): inside a coroutine, never pass a braced temporary as an argument within a
// co_await expression (`co_await f({a, b})`, `co_await f(Type{a})`): it is destroyed twice, which
// corrupts the heap. Name it first (`const Type value{a, b}; co_await f(value);`).

// Starts work that nobody awaits. The task keeps running on its own; anything it throws goes to the
// reportUncaughtError instead of vanishing or crossing the event loop.
void spawn(QCoro::Task<> task);

// Waits for the task, but no longer than `timeout`; after that the task goes on by itself (as if
// spawned). True when it finished in time.
QCoro::Task<bool> awaitAtMost(QCoro::Task<> task, std::chrono::milliseconds timeout);

// Answers "is the owner still here?" after an await: the one guard every coroutine of an owner
// uses, QObject or not. invalidate() ends the flows of an owner that is logically gone (a page that
// was left, a session disposed) while the object lives on. A counter is kept only where a newer
// request supersedes an older one, and is named so (`m_newestLoad`).
//
//   const auto alive = m_liveness.token();
//   co_await something;
//   if (!alive) { co_return; }
class Liveness final {
public:
    class Token final {
    public:
        [[nodiscard]] explicit operator bool() const { return !m_flag.expired(); }

    private:
        friend class Liveness;
        explicit Token(std::weak_ptr<const bool> flag) : m_flag(std::move(flag)) { }
        std::weak_ptr<const bool> m_flag;
    };

    Liveness() = default;
    Liveness(const Liveness &) = delete;
    Liveness &operator=(const Liveness &) = delete;

    [[nodiscard]] Token token() const { return Token(m_flag); }
    // Every token handed out so far goes dead; new tokens are alive again.
    void invalidate() { m_flag = std::make_shared<const bool>(true); }

private:
    std::shared_ptr<const bool> m_flag = std::make_shared<const bool>(true);
};

} // namespace lumo
