/*
 * QML singleton giving the controls the version, localized texts, the clock, the clipboard and two
 * text helpers. Each call reads the shared config or the registered UtilRepository when it is
 * made.
 */
#include "app_info.h"

#include "repositories/util/util_repository.h"
#include "shared/config/app_config.h"
#include "shared/config/service_registry.h"
#include "shared/utils/text_utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLocale>
#include <QTime>

AppInfo *AppInfo::instance() {
    static AppInfo *info = [] {
        auto *created = new AppInfo(nullptr);
        // Each languageChanged raises revision by one. A binding that passes revision into text()
        // then runs again and fetches the new language's text.
        connect(created, &AppInfo::languageChanged, created, [created] { ++created->m_revision; });
        return created;
    }();
    return info;
}

AppInfo *AppInfo::create(QQmlEngine *, QJSEngine *) {
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

QString AppInfo::appVersion() const {
    return AppConfig::instance().appVersion;
}

// The revision argument is unused here; it exists only to give bindings a dependency.
QString AppInfo::text(const QString &key, const QString &fallback, int) const {
    return service<UtilRepository>().getText(key, fallback);
}

QString AppInfo::clockText() const {
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(QTime::currentTime(), service<UtilRepository>().getTimeFormat());
}

void AppInfo::copyToClipboard(const QString &text) const {
    QGuiApplication::clipboard()->setText(text);
}

bool AppInfo::isAdult(const QString &title) {
    return ::isAdult(title);
}

QString AppInfo::timeFromSeconds(qint64 seconds) {
    return getTimeStrFromSeconds(seconds);
}
