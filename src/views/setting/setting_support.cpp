/*
 * Thin helpers over the service registry. Texts come from UtilRepository, or the fallback is
 * returned when that service is absent. Core settings are read from and written to
 * StorageRepository only while it is registered and coreBox() yields a value; otherwise reads give
 * an empty string and writes do nothing.
 */
#include "setting_support.h"

#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/service_registry.h"

namespace {

StorageRepository *coreStore() {
    if (!ServiceRegistry::instance().isRegistered<StorageRepository>())
        return nullptr;
    StorageRepository &storage = service<StorageRepository>();
    return storage.coreBox() ? &storage : nullptr;
}

} // namespace

QString settingText(const char *key, const char *fallback) {
    const QString text = QString::fromUtf8(fallback);
    if (!ServiceRegistry::instance().isRegistered<UtilRepository>())
        return text;
    return service<UtilRepository>().getText(QString::fromLatin1(key), text);
}

QString coreSetting(const char *key) {
    StorageRepository *storage = coreStore();
    return storage ? storage->getCoreData(QString::fromLatin1(key)) : QString();
}

void saveCoreSetting(const char *key, const QString &value) {
    if (StorageRepository *storage = coreStore())
        storage->saveCoreData(QString::fromLatin1(key), value);
}
