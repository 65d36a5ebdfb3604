#include "remote/session/viewer_message_queue.h"

#include <algorithm>

namespace lumo {

namespace {

// "type" is always written first, so a release is recognised by its opening text alone.
bool isRelease(const QString &encoded)
{
    return encoded.startsWith(QLatin1String(R"({"type":"keyUp")")) ||
           encoded.startsWith(QLatin1String(R"({"type":"mouseUp")"));
}

} // namespace

void ViewerMessageQueue::push(QString encoded)
{
    if (m_entries.size() >= static_cast<std::size_t>(kCapacity)) {
        const auto victim =
            std::find_if(m_entries.begin(), m_entries.end(), [](const QString &entry) { return !isRelease(entry); });
        m_entries.erase(victim != m_entries.end() ? victim : m_entries.begin());
    }
    m_entries.push_back(std::move(encoded));
}

void ViewerMessageQueue::drain(const std::function<void(const QString &)> &send)
{
    // Bounded by the entries present at the start: a send that queues again (its channel closed
    // meanwhile) must not keep this loop alive, and a clear() from inside a send ends it.
    for (std::size_t remaining = m_entries.size(); remaining > 0 && !m_entries.empty(); --remaining) {
        const QString entry = std::move(m_entries.front());
        m_entries.pop_front();
        send(entry);
    }
}

} // namespace lumo
