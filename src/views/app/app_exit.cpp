#include "app_exit.h"

#include "repositories/recording/recording_book.h"
#include "repositories/storage/storage_repository.h"
#include "shared/config/service_registry.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcExit, "quorvel.exit")

AppExit *AppExit::instance() {
    static AppExit *exit = new AppExit(nullptr); // lives as long as the process
    return exit;
}

AppExit *AppExit::create(QQmlEngine *, QJSEngine *) {
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void AppExit::takeOverClose(QObject *owner, Action onClose) {
    m_owner = owner;
    m_onClose = std::move(onClose);
}

void AppExit::releaseClose(QObject *owner) {
    // A screen made later may already have taken over; only the current owner lets go.
    if (m_owner != owner)
        return;
    m_owner = nullptr;
    m_onClose = {};
}

bool AppExit::windowClosing() {
    if (closeTakenOver()) {
        const Action onClose = m_onClose; // the action may release the close itself
        onClose();
        return false;
    }
    quit();
    return true;
}

void AppExit::quit() {
    // Running recordings end first: their files are finished and the list says so.
    RecordingBook::instance()->stopAll();
    if (ServiceRegistry::instance().isRegistered<StorageRepository>())
        service<StorageRepository>().flush();
    qCInfo(lcExit) << "exit: 0";
    if (m_exit)
        m_exit(0);
    else
        QCoreApplication::exit(0);
}

void AppExit::setExitAction(std::function<void(int)> exit) {
    m_exit = std::move(exit);
}
