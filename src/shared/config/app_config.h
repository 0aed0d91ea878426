#pragma once

#include <QHash>
#include <QString>

// The process-wide holder of configuration values and of the values the start-up flow
// establishes. Written and read on the UI thread only.
class AppConfig {
public:
    static AppConfig &instance();

    // Start-up step 10: the keys of the configuration file.
    void applyEnv(const QHash<QString, QString> &env);
    // Back to the state of a fresh process (tests).
    void reset();

    QString appType = QStringLiteral("windows");
    QString appVersion;
    QString baseUrl;
    QString tmdbKey;
    QString localDataPath;
    QString deviceId;
    QString deviceKey;
    QString macAddress;
    QString providerHost;
    QString providerUsername;
    QString providerPassword;
    QString playerApiUrl;
    // The HTTP status of the last login reply from the provider, 0 when none arrived.
    int providerLoginStatus = 0;
    // Streams at a time the provider's account allows (its login's `max_connections`); 0 when
    // it did not say.
    int providerMaxConnections = 0;
    QString streamFormat;
    bool isM3u = false;
    qint64 serverTimeOffset = 0;
    QString languageCode;
    QString defaultLockCode = QStringLiteral("5831");

    // Hosts for self-hosting and tests.
    QString tmdbApiUrl = QStringLiteral("https://api.themoviedb.org");
    QString tmdbImageUrl = QStringLiteral("https://image.tmdb.org");
    QString playlistSiteUrl; // scheme and host of baseUrl unless configured

    // Build settings.
    QString scramblerAlphabet;
    QString playlistServicePath;

private:
    AppConfig();
    AppConfig(const AppConfig &) = default;
    AppConfig &operator=(const AppConfig &) = default;
};
