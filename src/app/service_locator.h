#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace lumo {

class ServiceLocatorError final : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A registry of services by type, filled once at start-up. The process's entry point owns the one
// locator and start-up alone fills and reads it: classes get what they need through their
// constructors, not by reaching into the locator.
class ServiceLocator final {
public:
    // Built at the first lookup, then shared for the locator's life.
    template <typename T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> factory)
    {
        add(typeid(T), Entry{true, [factory = std::move(factory)] { return std::shared_ptr<void>(factory()); }, {}});
    }

    // Built anew at every lookup.
    template <typename T>
    void registerFactory(std::function<std::shared_ptr<T>()> factory)
    {
        add(typeid(T), Entry{false, [factory = std::move(factory)] { return std::shared_ptr<void>(factory()); }, {}});
    }

    // Throws ServiceLocatorError for a type that was never registered.
    template <typename T>
    [[nodiscard]] std::shared_ptr<T> get()
    {
        return std::static_pointer_cast<T>(resolve(typeid(T)));
    }

    template <typename T>
    [[nodiscard]] bool isRegistered() const
    {
        return m_entries.contains(std::type_index(typeid(T)));
    }

    [[nodiscard]] const std::vector<std::type_index> &registrationOrder() const { return m_order; }

    // Drops every registration and instance; the application calls it before Qt shuts down.
    void reset();

private:
    struct Entry {
        bool isShared = true;
        std::function<std::shared_ptr<void>()> create;
        std::shared_ptr<void> instance;
    };

    void add(const std::type_info &type, Entry entry);
    std::shared_ptr<void> resolve(const std::type_info &type);

    std::map<std::type_index, Entry> m_entries;
    std::vector<std::type_index> m_order;
};

} // namespace lumo
