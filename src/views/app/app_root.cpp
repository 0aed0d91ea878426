/*
 * Builds the shared blocs on first use and wires their requests to the navigator, the toast
 * service and AppInfo. Both blocs() and start() go through ensureBlocs(), so whichever comes first
 * creates everything. EpisodsBloc is handed a raw pointer to ContentBloc, which is why shutDown()
 * resets m_episods before m_content, in reverse order of creation.
 */
#include "app_root.h"

#include "app_info.h"
#include "blocs/content/content_bloc.h"
#include "blocs/episods/episods_bloc.h"
#include "blocs/localization/localization_bloc.h"
#include "blocs/playlist/playlist_bloc.h"
#include "blocs/user/user_bloc.h"
#include "navigator.h"
#include "repositories/content/content_repository.h"
#include "repositories/player/player_repository.h"
#include "repositories/storage/storage_repository.h"
#include "repositories/util/util_repository.h"
#include "shared/config/service_registry.h"
#include "toast_service.h"
#include "views/recordings/recording_actions.h"

#include <QJSEngine>

AppRoot::AppRoot() = default;
AppRoot::~AppRoot() = default;

AppRoot *AppRoot::instance() {
    static AppRoot *root = new AppRoot;
    return root;
}

AppRoot *AppRoot::create(QQmlEngine *, QJSEngine *) {
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void AppRoot::ensureBlocs() {
    // m_playList is made first, so a non-null one means all five blocs exist. After shutDown() the
    // next call builds a fresh set and connects it again.
    if (m_playList)
        return;
    StorageRepository &storage = service<StorageRepository>();
    m_playList = std::make_unique<PlayListBloc>(storage);
    m_localization = std::make_unique<LocalizationBloc>(storage);
    m_user = std::make_unique<UserBloc>();
    m_content = std::make_unique<ContentBloc>(service<ContentRepository>(),
                                              service<PlayerRepository>(), storage);
    m_episods = std::make_unique<EpisodsBloc>(
        service<UtilRepository>(), service<PlayerRepository>(), storage, m_content.get());

    connect(m_playList.get(), &PlayListBloc::restartRequested, this,
            [] { Navigator::instance()->replaceAll(QStringLiteral("SplashScreen")); });
    connect(m_playList.get(), &PlayListBloc::playlistsRequested, this,
            [] { Navigator::instance()->push(QStringLiteral("PlaylistScreen")); });
    connect(m_playList.get(), &PlayListBloc::homeRequested, this, [] {
        // Until the home screen is built the splash screen stays rather than an empty stack.
        const QString home = QStringLiteral("HomeScreen");
        // While the navigator knows no URL for the home screen, the request is dropped and the
        // current stack stays.
        if (!Navigator::urlFor(home).isEmpty())
            Navigator::instance()->replaceAll(home);
    });
    recordingui::follow(m_content.get());
    // Any localization state change becomes AppInfo::languageChanged, which bumps the revision
    // that text() bindings depend on.
    connect(m_localization.get(), &BlocBase::stateChanged, AppInfo::instance(),
            &AppInfo::languageChanged);
    // The toast request is passed on to the toast singleton with all four arguments unchanged.
    connect(&service<UtilRepository>(), &UtilRepository::toastRequested, ToastService::instance(),
            [](const QString &text, qreal bottom, int seconds, qreal width) {
                ToastService::instance()->showToast(text, bottom, seconds, width);
            });
}

AppBlocs AppRoot::blocs() {
    ensureBlocs();
    return AppBlocs{m_playList.get(), m_localization.get(), m_user.get(), m_content.get(),
                    m_episods.get()};
}

void AppRoot::start() {
    ensureBlocs();
    Navigator::instance()->replaceAll(QStringLiteral("SplashScreen"));
}

void AppRoot::shutDown() {
    m_episods.reset();
    m_content.reset();
    m_user.reset();
    m_localization.reset();
    m_playList.reset();
}
