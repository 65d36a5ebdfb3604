#include "remote/session/host_input_queue.h"

#include "remote/session/input_injector.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace lumo {

namespace {

// A merged wheel turn or relative move stays within what one message may carry, so summing a
// flood neither overflows nor grows past what the injector would inject anyway.
constexpr double kMaxMergedNotches = InputInjector::kMaxWheelNotches;
constexpr double kMaxMergedScreens = 4.0;

enum class Kind { absoluteMove, relativeMove, scroll, release, other };

std::string typeOf(const Json &message)
{
    const auto type = message.find("type");
    return type != message.end() && type->is_string() ? type->get<std::string>() : std::string();
}

// A field that a merge may add up: absent, null or a number.
bool isSummable(const Json &message, const char *key)
{
    const auto it = message.find(key);
    return it == message.end() || it->is_null() || it->is_number();
}

Kind kindOf(const Json &message)
{
    const std::string type = typeOf(message);
    if (type == "keyUp" || type == "mouseUp") {
        return Kind::release;
    }
    const bool isDelta = isSummable(message, "dx") && isSummable(message, "dy");
    if (type == "mouseMove" && isSummable(message, "x") && isSummable(message, "y")) {
        return Kind::absoluteMove;
    }
    if (type == "mouseMoveRelative" && isDelta) {
        return Kind::relativeMove;
    }
    if (type == "scroll" && isDelta) {
        return Kind::scroll;
    }
    return Kind::other;
}

bool isCoalescable(Kind kind)
{
    return kind == Kind::absoluteMove || kind == Kind::relativeMove || kind == Kind::scroll;
}

double numberOr0(const Json &message, const char *key)
{
    const auto it = message.find(key);
    if (it == message.end() || !it->is_number()) {
        return 0.0;
    }
    const double value = it->get<double>();
    return std::isfinite(value) ? value : 0.0;
}

void addDelta(Json &into, const Json &next, const char *key, double limit)
{
    const double sum =
        std::clamp(numberOr0(into, key), -limit, limit) + std::clamp(numberOr0(next, key), -limit, limit);
    into[key] = std::clamp(sum, -limit, limit);
}

// Folds `next` into the queued `last` when both are the same kind of move or wheel turn.
bool merge(Json &last, const Json &next)
{
    const Kind kind = kindOf(next);
    if (!isCoalescable(kind) || kindOf(last) != kind) {
        return false;
    }
    if (kind == Kind::absoluteMove) {
        last = next; // only where the pointer ends up matters
        return true;
    }
    const double limit = kind == Kind::scroll ? kMaxMergedNotches : kMaxMergedScreens;
    addDelta(last, next, "dx", limit);
    addDelta(last, next, "dy", limit);
    return true;
}

} // namespace

HostInputQueue::HostInputQueue(Sink sink, QObject *parent) : QObject(parent), m_sink(std::move(sink))
{
    // A zero timer runs once per event-loop turn, after the events already waiting.
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &HostInputQueue::injectSome);
}

void HostInputQueue::push(Json message)
{
    if (!m_queue.empty() && merge(m_queue.back(), message)) {
        return;
    }
    if (m_queue.size() >= kMaxQueued) {
        makeRoom();
    }
    m_queue.push_back(std::move(message));
    m_highWaterMark = std::max(m_highWaterMark, m_queue.size());
    if (!m_turn.isActive()) {
        m_turn.start();
    }
}

void HostInputQueue::makeRoom()
{
    const auto dropFirst = [this](auto predicate) {
        const auto it = std::find_if(m_queue.begin(), m_queue.end(), predicate);
        if (it == m_queue.end()) {
            return false;
        }
        m_queue.erase(it);
        return true;
    };
    if (dropFirst([](const Json &m) { return isCoalescable(kindOf(m)); })) {
        return;
    }
    // A press dropped before it was injected leaves nothing held; its release finds nothing to do.
    (void)dropFirst([](const Json &m) { return kindOf(m) != Kind::release; });
    // Only releases queued: they are kept, and the queue drains them at its own pace.
}

void HostInputQueue::clear()
{
    m_queue.clear();
    m_turn.stop();
}

void HostInputQueue::injectSome()
{
    for (int i = 0; i < kInjectedPerTurn && !m_queue.empty(); ++i) {
        const Json message = std::move(m_queue.front());
        m_queue.pop_front();
        m_sink(message);
    }
    if (!m_queue.empty()) {
        m_turn.start();
    }
}

} // namespace lumo
