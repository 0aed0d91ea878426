#pragma once

#include <QString>
#include <QUrl>

// The provider account that a playlist address names.
struct ProviderAccount {
    QString host; // scheme://host[:port], or the longer text of the path and plain forms
    QString username;
    QString password;

    // Reads a playlist address in the first form that fits: the query form (username= and
    // password= in the query), the path form (base/playlist/user/password/...), the plain form
    // (the whole address, no account). User name and password come back decoded.
    static ProviderAccount fromPlaylistAddress(const QString &address);
    // The account of the selected playlist (AppConfig).
    static ProviderAccount current();

    bool operator==(const ProviderAccount &) const = default;
};

// Every request to a provider's player API and every stream address, built in one place.
// User names, passwords and ids are percent-encoded where they enter a query or a path, so
// no value ("&", "#", "/", "?" in a password) can change what is asked; the provider decodes
// them as usual.
class ProviderApi {
public:
    explicit ProviderApi(ProviderAccount account);
    static ProviderApi current();

    // host/player_api.php?username=U&password=P: the login, and the base of every action.
    QString playerApiUrl() const;
    QUrl login() const;
    // Catalogue lists: get_live_categories, get_vod_streams, get_series ...
    QUrl action(const QString &action) const;
    QUrl guide(const QString &streamId) const;
    QUrl movieInfo(const QString &vodId) const;
    QUrl seriesInfo(const QString &seriesId) const;
    // host/kind/U/P/id.extension, kind "live", "movie" or "series".
    QString stream(const QString &kind, const QString &id, const QString &extension) const;
    // The archive from a start (Unix seconds, written in local time) for whole minutes.
    QString catchUp(const QString &streamId, qint64 startSeconds, qint64 minutes) const;

    const ProviderAccount &account() const { return m_account; }

private:
    QString withAction(const QString &action) const;

    ProviderAccount m_account;
};
