#pragma once

#include "remote/session/rtc/gst_handles.h"
#include "remote/session/rtc/rtc_types.h"

#include <QCoreApplication>

#include <coroutine>
#include <memory>
#include <optional>
#include <variant>

namespace lumo::rtc {

// One result that a coroutine on the GUI thread waits for. complete()/fail() run on the GUI thread
// (engine threads reach it through a GuiPoster) and resume the waiting coroutine there.
template <typename T>
class PendingOp final : public std::enable_shared_from_this<PendingOp<T>> {
public:
    [[nodiscard]] static std::shared_ptr<PendingOp> create() { return std::shared_ptr<PendingOp>(new PendingOp()); }

    [[nodiscard]] bool isDone() const { return m_result.index() != 0; }

    void complete(T value)
    {
        if (isDone()) {
            return;
        }
        m_result.template emplace<1>(std::move(value));
        resume();
    }
    void fail(const QString &error)
    {
        if (isDone()) {
            return;
        }
        m_result.template emplace<2>(error);
        resume();
    }
    // For callers that must not run the waiter inside their own call (it may destroy them): the
    // waiter resumes on a later turn of the event loop.
    void completeLater(T value)
    {
        GuiPoster(QCoreApplication::instance()).post([self = this->shared_from_this(), value] {
            self->complete(value);
        });
    }
    // For owners that are closing or being destroyed: the waiter resumes on a later turn of the event
    // loop, when the owner's liveness token already reads dead.
    void failLater(const QString &error)
    {
        GuiPoster(QCoreApplication::instance()).post([self = this->shared_from_this(), error] { self->fail(error); });
    }

    struct Awaiter {
        std::shared_ptr<PendingOp> op;
        [[nodiscard]] bool await_ready() const noexcept { return op->isDone(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { op->m_waiter = handle; }
        T await_resume()
        {
            if (op->m_result.index() == 2) {
                throw RtcError(std::get<2>(op->m_result));
            }
            return std::move(std::get<1>(op->m_result));
        }
    };
    [[nodiscard]] Awaiter operator co_await() { return Awaiter{this->shared_from_this()}; }

private:
    PendingOp() = default;

    void resume()
    {
        if (auto waiter = std::exchange(m_waiter, nullptr)) {
            waiter.resume();
        }
    }

    std::variant<std::monostate, T, QString> m_result;
    std::coroutine_handle<> m_waiter;
};

} // namespace lumo::rtc
