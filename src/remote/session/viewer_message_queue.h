#pragma once

#include <QString>

#include <deque>
#include <functional>

namespace lumo {

// The send queue of one input channel while it is not open: encoded messages, oldest first, at most
// kCapacity. When full, the oldest message that is not a release ("keyUp", "mouseUp") is dropped,
// so a press that already reached the host is never left without its release; only a queue of
// nothing but releases drops its oldest release.
class ViewerMessageQueue final {
public:
    static constexpr int kCapacity = 400;

    void push(QString encoded);
    // Hands every entry to `send`, oldest first, removing each before it is sent.
    void drain(const std::function<void(const QString &)> &send);
    void clear() { m_entries.clear(); }

    [[nodiscard]] int size() const { return static_cast<int>(m_entries.size()); }
    [[nodiscard]] bool isEmpty() const { return m_entries.empty(); }
    [[nodiscard]] const std::deque<QString> &entries() const { return m_entries; }

private:
    std::deque<QString> m_entries;
};

} // namespace lumo
