#include "app/service_locator.h"

namespace lumo {

void ServiceLocator::add(const std::type_info &type, Entry entry)
{
    const std::type_index key(type);
    if (m_entries.contains(key)) {
        throw ServiceLocatorError(std::string("service registered twice: ") + type.name());
    }
    m_entries.emplace(key, std::move(entry));
    m_order.push_back(key);
}

std::shared_ptr<void> ServiceLocator::resolve(const std::type_info &type)
{
    const auto it = m_entries.find(std::type_index(type));
    if (it == m_entries.end()) {
        throw ServiceLocatorError(std::string("service not registered: ") + type.name());
    }
    Entry &entry = it->second;
    if (!entry.isShared) {
        return entry.create();
    }
    if (!entry.instance) {
        // create() may look up its own dependencies; std::map nodes stay put meanwhile.
        entry.instance = entry.create();
    }
    return entry.instance;
}

void ServiceLocator::reset()
{
    // Instances go in reverse order of registration, so dependents go before what they use.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        m_entries[*it].instance.reset();
    }
    m_entries.clear();
    m_order.clear();
}

} // namespace lumo
