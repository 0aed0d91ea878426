#include "app_info.h"

#include "shared/config/app_config.h"
#include "shared/utils/text_utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>

AppInfo *AppInfo::instance() {
    static AppInfo *info = new AppInfo;
    return info;
}

AppInfo *AppInfo::create(QQmlEngine *, QJSEngine *) {
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

QString AppInfo::appVersion() const {
    return AppConfig::instance().appVersion;
}

QString AppInfo::text(const QString &key, const QString &fallback) const {
    Q_UNUSED(key);
    return fallback;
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
