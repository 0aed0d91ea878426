#pragma once

#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

// Devices, their playlists, web sessions and one-time form tokens, in SQLite or PostgreSQL.
// One schema, created and migrated here (its version in `schema_version`); every statement
// takes outside values only as bound parameters. Used from one thread.
class Store {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr int kMaxFormTokens = 32; // per session

    struct Device {
        qint64 id = 0;
        QString deviceId;
        QString macAddress;
        QString deviceKey;
        QString appType;
        QString appVersion;
        qint64 createdAt = 0;
        qint64 lastSeenAt = 0;
        int playlists = 0; // filled by devices()
    };
    struct Playlist {
        qint64 id = 0;
        QString name;
        QString url;
        bool isProtected = false;
    };

    // Opens "sqlite:PATH" or "postgresql://user[:password]@host[:port]/name[?sslmode=…]" and
    // brings the schema up to date. `password` replaces one given in the address.
    static std::unique_ptr<Store> open(const QString &url, const QString &password, QString *error);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool isPostgres() const { return m_postgres; }
    int schemaVersion();
    bool healthy();

    // The device of `deviceId`, registered on first contact with a fresh MAC-style address
    // and numeric key from the system's cryptographic source. Nothing on a database error.
    std::optional<Device> deviceFor(const QString &deviceId, const QString &appType,
                                    const QString &appVersion, qint64 now);
    // A known device with its playlists in one query; `found` false when it is not known.
    struct Record {
        bool found = false;
        Device device;
        QList<Playlist> playlists;
    };
    std::optional<Record> record(const QString &deviceId);
    std::optional<Device> deviceByLogin(const QString &macAddress, const QString &deviceKey);
    std::optional<Device> deviceById(qint64 id);
    std::optional<QList<Device>> devices();

    // A device's playlists in the user's order; nothing on a database error.
    std::optional<QList<Playlist>> playlists(qint64 device);
    std::optional<Playlist> playlist(qint64 device, qint64 id);
    std::optional<qint64> addPlaylist(qint64 device, const Playlist &playlist, qint64 now);
    // False when the device has no such playlist or the database failed.
    bool updatePlaylist(qint64 device, const Playlist &playlist);
    bool removePlaylist(qint64 device, qint64 id);
    // Swaps the playlist with its neighbour before (delta −1) or after (+1).
    bool movePlaylist(qint64 device, qint64 id, int delta);

    bool createSession(const QByteArray &tokenHash, qint64 device, qint64 expiresAt);
    std::optional<qint64> sessionDevice(const QByteArray &tokenHash, qint64 now);
    bool deleteSession(const QByteArray &tokenHash);
    // Also drops the session's expired tokens and all but its newest kMaxFormTokens.
    bool addFormToken(const QByteArray &tokenHash, const QByteArray &sessionHash, qint64 expiresAt,
                      qint64 now);
    // All sessions' form tokens; -1 on a database error.
    int formTokenCount();
    // Consumes the token: true only once, and only for the session it was made for.
    bool takeFormToken(const QByteArray &tokenHash, const QByteArray &sessionHash, qint64 now);
    void pruneExpired(qint64 now);

    // Devices with their playlists; import only into an empty database, ids kept.
    std::optional<QJsonObject> exportAll();
    bool importAll(const QJsonObject &data, QString *error);

    static QString newMacAddress();
    static QString newDeviceKey();

private:
    Store(QSqlDatabase database, bool postgres);
    bool migrate(QString *error);
    // A prepared statement kept for the store's life.
    QSqlQuery &query(const char *sql);
    bool exec(QSqlQuery &query);
    Device readDevice(const QSqlQuery &query) const;
    bool isUniqueViolation(const QSqlQuery &query) const;

    QString m_connection;
    QSqlDatabase m_db;
    bool m_postgres = false;
    // Node-based, so a statement stays put while others are added.
    std::unordered_map<const char *, QSqlQuery> m_queries;
};
