/*
 * Keeps the single process-wide configuration object. Build settings fill it at construction, and
 * applyEnv overlays the keys read from the configuration file. reset assigns a freshly built
 * object over the instance.
 */
#include "app_config.h"

#include "build_settings.h"

#include <QUrl>

AppConfig::AppConfig()
    : scramblerAlphabet(QString::fromLatin1(build_settings::scramblerAlphabet)),
      playlistServicePath(QString::fromLatin1(build_settings::playlistServicePath)) {}

AppConfig &AppConfig::instance() {
    // A function-local static, so it is built on first call and reused after that.
    static AppConfig config;
    return config;
}

void AppConfig::reset() {
    *this = AppConfig();
}

namespace {
QString withoutTrailingSlash(QString url) {
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}
} // namespace

void AppConfig::applyEnv(const QHash<QString, QString> &env) {
    // These three are overwritten even when the key is missing, so they become empty; the TMDB
    // hosts below keep their defaults instead.
    baseUrl = env.value(QStringLiteral("BASE_URL"));
    tmdbKey = env.value(QStringLiteral("TMDB_KEY"));
    appVersion = env.value(QStringLiteral("APP_VERSION"));

    const QString tmdbApi = env.value(QStringLiteral("TMDB_API_URL"));
    if (!tmdbApi.isEmpty())
        tmdbApiUrl = withoutTrailingSlash(tmdbApi);
    const QString tmdbImage = env.value(QStringLiteral("TMDB_IMAGE_URL"));
    if (!tmdbImage.isEmpty())
        tmdbImageUrl = withoutTrailingSlash(tmdbImage);

    const QString site = env.value(QStringLiteral("PLAYLIST_SITE_URL"));
    if (!site.isEmpty()) {
        playlistSiteUrl = withoutTrailingSlash(site);
    } else {
        const QUrl base(baseUrl);
        playlistSiteUrl = base.isValid() && !base.host().isEmpty()
                              ? base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                              QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                    .toString()
                              : QString();
    }
}
