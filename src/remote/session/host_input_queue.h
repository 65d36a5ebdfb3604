#pragma once

#include "core/json.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <functional>

namespace lumo {

// Input messages between the channels and the injector. A viewer can send far more than a host
// should inject (a hostile one floods thousands per second), so pointer moves and wheel turns that
// are still queued merge into one, the queue is bounded by count, and each event-loop turn injects
// a few messages only: the GUI thread keeps answering whatever arrives. GUI thread only.
class HostInputQueue final : public QObject {
    Q_OBJECT

public:
    // Beyond this many queued messages the oldest move or wheel turn is dropped, then the oldest
    // press; a key-up or button-up is never dropped, so nothing stays held because of the bound.
    static constexpr std::size_t kMaxQueued = 256;
    // Messages injected per event-loop turn.
    static constexpr int kInjectedPerTurn = 16;

    using Sink = std::function<void(const Json &message)>;

    // `sink` injects one message; it must not throw.
    explicit HostInputQueue(Sink sink, QObject *parent = nullptr);

    // `message` is an object with a string "type".
    void push(Json message);
    // Forgets what is queued (the viewer left: nothing of it is injected any more).
    void clear();

    [[nodiscard]] std::size_t size() const { return m_queue.size(); }
    // The most messages ever queued at once.
    [[nodiscard]] std::size_t highWaterMark() const { return m_highWaterMark; }

private:
    void injectSome();
    void makeRoom();

    Sink m_sink;
    std::deque<Json> m_queue;
    QTimer m_turn;
    std::size_t m_highWaterMark = 0;
};

} // namespace lumo
