/*
 * Holds one shared instance per type, keyed by type_index. A registration stores either a ready
 * object or a factory, and object() runs the factory on first request. Each instance registered or
 * built is appended to m_created, which clear walks in reverse. setUpServices only registers
 * entries, so their order is free; dependencies are resolved when a factory first runs.
 */
#include "service_registry.h"

#include "app_config.h"
#include "repositories/content/content_repository.h"
#include "repositories/data_encode/data_encode_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/playlist/playlist_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"

#include <QtGlobal>

ServiceRegistry &ServiceRegistry::instance() {
    static ServiceRegistry registry;
    return registry;
}

std::shared_ptr<void> &ServiceRegistry::object(std::type_index type) {
    auto it = m_slots.find(type);
    if (it == m_slots.end())
        qFatal("service %s requested but never registered", type.name());
    Slot &slot = it->second;
    // If a factory returns null, the slot stays empty and the factory runs again on the next
    // request.
    if (!slot.object && slot.factory) {
        slot.object = slot.factory();
        // Recording the build order lets clear destroy dependents before the services they hold
        // references to.
        m_created.push_back(type);
    }
    return slot.object;
}

void ServiceRegistry::clear() {
    // Newest first: later services may hold references to earlier ones.
    for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) {
        auto slot = m_slots.find(*it);
        if (slot != m_slots.end())
            slot->second.object.reset();
    }
    m_created.clear();
    m_slots.clear();
}

QCoro::Task<> setUpServices() {
    ServiceRegistry &registry = ServiceRegistry::instance();
    // AppConfig lives for the whole process; the registry only lends it out.
    registry.registerSingleton<AppConfig>(
        std::shared_ptr<AppConfig>(&AppConfig::instance(), [](AppConfig *) {}));
    // UtilRepository is registered before StorageRepository; this works because
    // service<StorageRepository>() runs only inside the factory, on first use.
    registry.registerLazySingleton<UtilRepository>(
        [] { return std::make_shared<UtilRepository>(service<StorageRepository>()); });
    registry.registerLazySingleton<PlaylistRepository>([] {
        return std::make_shared<PlaylistRepository>(HttpClient(), service<StorageRepository>(),
                                                    service<UtilRepository>(),
                                                    service<DataEncodeRepository>());
    });
    registry.registerLazySingleton<StorageRepository>(
        [] { return std::make_shared<StorageRepository>(); });
    registry.registerLazySingleton<PlayerRepository>(
        [] { return std::make_shared<PlayerRepository>(service<StorageRepository>()); });
    registry.registerLazySingleton<ContentRepository>([] {
        return std::make_shared<ContentRepository>(HttpClient(), service<StorageRepository>(),
                                                   service<UtilRepository>());
    });
    registry.registerLazySingleton<DataEncodeRepository>(
        [] { return std::make_shared<DataEncodeRepository>(); });
    co_return;
}
