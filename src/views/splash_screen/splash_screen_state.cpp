/*
 * Backs the splash screen. The constructor copies the stored mac-address and device-key both into
 * AppConfig and into its own fields. initState starts a coroutine that first awaits the device id
 * and then the playlist load. The coroutine is tied to AppRoot through QCoro::connect with an
 * empty callback, so nothing here waits for it.
 */
#include "splash_screen_state.h"

#include "repositories/playlist/playlist_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "views/app/app_root.h"

#include <QCoro/QCoroTask>

namespace {

QCoro::Task<> loadDevice(AppBlocs blocs) {
    QCoro::Task<bool> identify = service<UtilRepository>().getDeviceId();
    co_await identify;
    QCoro::Task<> load = service<PlaylistRepository>().load(blocs);
    co_await load;
}

} // namespace

SplashScreenState::SplashScreenState(QObject *parent) : QObject(parent) {
    StorageRepository &storage = service<StorageRepository>();
    AppConfig &config = AppConfig::instance();
    config.macAddress = storage.getCoreData(QStringLiteral("mac-address"));
    config.deviceKey = storage.getCoreData(QStringLiteral("device-key"));
    m_macAddress = config.macAddress;
    m_deviceKey = config.deviceKey;
}

void SplashScreenState::initState() {
    // The flow belongs to the program, not to this screen: it replaces the screen when done.
    QCoro::Task<> flow = loadDevice(AppRoot::instance()->blocs());
    QCoro::connect(std::move(flow), AppRoot::instance(), [] {});
}
