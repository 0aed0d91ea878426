#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

// Holds single instances by type. Lazy entries are built on first request. Used on the UI
// thread only.
class ServiceRegistry {
public:
    static ServiceRegistry &instance();

    template <class T> void registerSingleton(std::shared_ptr<T> object) {
        Slot &slot = m_slots[typeid(T)];
        slot.factory = nullptr;
        slot.object = std::move(object);
        m_created.push_back(typeid(T));
    }

    template <class T> void registerLazySingleton(std::function<std::shared_ptr<T>()> factory) {
        Slot &slot = m_slots[typeid(T)];
        slot.object.reset();
        slot.factory = [factory = std::move(factory)] { return std::shared_ptr<void>(factory()); };
    }

    template <class T> bool isRegistered() const { return m_slots.contains(typeid(T)); }

    // The instance of T; aborts when T was never registered (a programming error).
    template <class T> T &get() { return *static_cast<T *>(object(typeid(T)).get()); }

    // Destroys the instances, newest first, and forgets every registration.
    void clear();

private:
    struct Slot {
        std::function<std::shared_ptr<void>()> factory;
        std::shared_ptr<void> object;
    };
    std::shared_ptr<void> &object(std::type_index type);

    std::unordered_map<std::type_index, Slot> m_slots;
    std::vector<std::type_index> m_created;
};

template <class T> T &service() {
    return ServiceRegistry::instance().get<T>();
}

// Registers the program's services. Completes when every registration is ready.
QCoro::Task<> setUpServices();
