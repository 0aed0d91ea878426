#include "store.h"

#include "log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kDeviceColumns = "id, device_id, mac_address, device_key, app_type, "
                                       "app_version, created_at, last_seen_at";

// Schema steps by version; `%1` is the dialect's auto-numbered key column.
const QList<QStringList> &migrations() {
    static const QList<QStringList> steps{{
        QStringLiteral("CREATE TABLE devices (id %1, device_id TEXT NOT NULL UNIQUE, "
                       "mac_address TEXT NOT NULL UNIQUE, device_key TEXT NOT NULL UNIQUE, "
                       "app_type TEXT NOT NULL DEFAULT '', app_version TEXT NOT NULL DEFAULT '', "
                       "created_at BIGINT NOT NULL, last_seen_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE playlists (id %1, device_ref BIGINT NOT NULL "
                       "REFERENCES devices(id) ON DELETE CASCADE, position INTEGER NOT NULL, "
                       "name TEXT NOT NULL, url TEXT NOT NULL, is_protected INTEGER NOT NULL "
                       "DEFAULT 0, created_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX playlists_device ON playlists (device_ref, position)"),
        QStringLiteral("CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, device_ref BIGINT "
                       "NOT NULL REFERENCES devices(id) ON DELETE CASCADE, expires_at BIGINT "
                       "NOT NULL)"),
        QStringLiteral("CREATE TABLE form_tokens (token_hash TEXT PRIMARY KEY, session_hash TEXT "
                       "NOT NULL, expires_at BIGINT NOT NULL)"),
    }};
    return steps;
}

// A null QString binds as SQL NULL; text columns hold "" instead.
QString nonNull(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// The file holds device keys and provider passwords: created for its owner alone, and an
// older one narrowed. SQLite gives its WAL and journal files the database file's mode.
bool ownerOnly(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return QFileInfo::exists(path); // read-only: SQLite says what is wrong
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    ::close(fd);
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const QByteArray side = name + suffix;
        if (::stat(side.constData(), &info) == 0 && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) != 0)
            ::chmod(side.constData(), info.st_mode & 0700);
    }
    return true;
}

QString describe(const QSqlError &error) {
    return error.text().simplified();
}

} // namespace

Store::Store(QSqlDatabase database, bool postgres)
    : m_connection(database.connectionName()), m_db(std::move(database)), m_postgres(postgres) {}

Store::~Store() {
    m_queries.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

std::unique_ptr<Store> Store::open(const QString &url, const QString &password, QString *error) {
    static std::atomic<int> counter{0};
    const QString connection = QStringLiteral("quorvel-service-%1").arg(++counter);
    const bool postgres = !url.startsWith(QLatin1String("sqlite:"));
    const QString driver = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = postgres ? QStringLiteral("Qt's PostgreSQL driver is not installed (Debian "
                                           "package libqt6sql6-psql)")
                          : QStringLiteral("Qt's SQLite driver is not installed (Debian package "
                                           "libqt6sql6-sqlite)");
        return nullptr;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection);
    if (postgres) {
        const QUrl address(url, QUrl::StrictMode);
        const QString name = address.path().mid(1);
        if (!address.isValid() || name.isEmpty()) {
            *error = QStringLiteral("expected postgresql://user@host:port/name");
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            return nullptr;
        }
        db.setHostName(address.host().isEmpty() ? QStringLiteral("localhost") : address.host());
        db.setPort(address.port(5432));
        db.setUserName(address.userName());
        db.setPassword(password.isEmpty() ? address.password() : password);
        db.setDatabaseName(name);
        QStringList options;
        const QUrlQuery query(address);
        for (const char *key : {"sslmode", "connect_timeout", "application_name", "host"}) {
            const QString value = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
            if (value.isEmpty())
                continue;
            if (QLatin1String(key) == QLatin1String("host"))
                db.setHostName(value); // a socket folder
            else
                options << QLatin1String(key) + u'=' + value;
        }
        if (!query.hasQueryItem(QStringLiteral("connect_timeout")))
            options << QStringLiteral("connect_timeout=10");
        db.setConnectOptions(options.join(u';'));
    } else {
        const QString path = url.mid(7);
        if (path.isEmpty()) {
            *error = QStringLiteral("expected sqlite:PATH");
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            return nullptr;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!ownerOnly(path)) {
            *error = QStringLiteral("cannot create the database file %1").arg(path);
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            return nullptr;
        }
        db.setDatabaseName(path);
        // Several service processes (or an admin command) may share the file.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!db.open()) {
        *error = QStringLiteral("cannot open the database: %1").arg(describe(db.lastError()));
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
        return nullptr;
    }
    std::unique_ptr<Store> store(new Store(db, postgres));
    if (!postgres) {
        QSqlQuery pragma(store->m_db);
        for (const char *statement :
             {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"})
            if (!pragma.exec(QLatin1String(statement))) {
                *error = describe(pragma.lastError());
                return nullptr;
            }
    }
    if (!store->migrate(error))
        return nullptr;
    return store;
}

bool Store::migrate(QString *error) {
    QSqlQuery q(m_db);
    const auto fail = [&](const QSqlQuery &failed) {
        *error = QStringLiteral("schema update failed: %1").arg(describe(failed.lastError()));
        m_db.rollback();
        return false;
    };
    if (!m_db.transaction()) {
        *error = describe(m_db.lastError());
        return false;
    }
    // Two processes starting together must not both create the tables.
    if (m_postgres && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(771500141)")))
        return fail(q);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT "
                               "NULL)")))
        return fail(q);
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")))
        return fail(q);
    int version = 0;
    bool hasRow = false;
    if (q.next()) {
        version = q.value(0).toInt();
        hasRow = true;
    }
    if (version > int(migrations().size())) {
        *error = QStringLiteral("the database was made by a newer service (schema %1, this "
                                "service knows %2)")
                     .arg(version)
                     .arg(migrations().size());
        m_db.rollback();
        return false;
    }
    const QString key = m_postgres ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY "
                                                    "PRIMARY KEY")
                                   : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    for (int step = version; step < int(migrations().size()); ++step)
        for (const QString &statement : migrations().at(step))
            if (!q.exec(statement.contains(QLatin1String("%1")) ? statement.arg(key) : statement))
                return fail(q);
    if (version != int(migrations().size())) {
        q.prepare(hasRow ? QStringLiteral("UPDATE schema_version SET version = ?")
                         : QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        q.addBindValue(int(migrations().size()));
        if (!q.exec())
            return fail(q);
    }
    if (!m_db.commit()) {
        *error = describe(m_db.lastError());
        return false;
    }
    return true;
}

QSqlQuery &Store::query(const char *sql) {
    auto it = m_queries.find(sql);
    if (it == m_queries.end()) {
        QSqlQuery prepared(m_db);
        prepared.prepare(QString::fromLatin1(sql));
        it = m_queries.emplace(sql, prepared).first;
    }
    return it->second;
}

bool Store::exec(QSqlQuery &q) {
    if (q.exec())
        return true;
    // The statement and the database's words; bound values stay out of the log.
    servicelog::error(QStringLiteral("database error"), {{"statement", q.lastQuery().left(120)},
                                                         {"detail", describe(q.lastError())}});
    return false;
}

bool Store::isUniqueViolation(const QSqlQuery &q) const {
    const QSqlError error = q.lastError();
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("23505") || code == QLatin1String("19") ||
           code == QLatin1String("2067") || code == QLatin1String("1555") ||
           error.databaseText().contains(QLatin1String("UNIQUE constraint failed"));
}

int Store::schemaVersion() {
    QSqlQuery &q = query("SELECT version FROM schema_version");
    if (!exec(q) || !q.next())
        return 0;
    const int version = q.value(0).toInt();
    q.finish();
    return version;
}

bool Store::healthy() {
    QSqlQuery &q = query("SELECT 1");
    const bool ok = exec(q) && q.next();
    q.finish();
    return ok;
}

Store::Device Store::readDevice(const QSqlQuery &q) const {
    Device device;
    device.id = q.value(0).toLongLong();
    device.deviceId = q.value(1).toString();
    device.macAddress = q.value(2).toString();
    device.deviceKey = q.value(3).toString();
    device.appType = q.value(4).toString();
    device.appVersion = q.value(5).toString();
    device.createdAt = q.value(6).toLongLong();
    device.lastSeenAt = q.value(7).toLongLong();
    return device;
}

QString Store::newMacAddress() {
    quint8 bytes[6];
    for (quint8 &byte : bytes)
        byte = quint8(QRandomGenerator::system()->bounded(256));
    // A locally administered unicast address, as a made-up MAC address should be.
    bytes[0] = quint8((bytes[0] & 0xfc) | 0x02);
    QStringList parts;
    for (quint8 byte : bytes)
        parts << QStringLiteral("%1").arg(byte, 2, 16, QChar(u'0'));
    return parts.join(u':');
}

QString Store::newDeviceKey() {
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(100000000), 8, 10,
                                    QChar(u'0'));
}

std::optional<Store::Device> Store::deviceFor(const QString &deviceId, const QString &appType,
                                              const QString &appVersion, qint64 now) {
    static const QByteArray select =
        QByteArray("SELECT ") + kDeviceColumns + " FROM devices WHERE device_id = ?";
    for (int attempt = 0; attempt < 8; ++attempt) {
        QSqlQuery &find = query(select.constData());
        find.addBindValue(nonNull(deviceId));
        if (!exec(find))
            return std::nullopt;
        if (find.next()) {
            Device device = readDevice(find);
            find.finish();
            // The time of contact is kept coarse, so a busy service does not write on every
            // request.
            if (now - device.lastSeenAt >= 3600 || device.appVersion != appVersion ||
                device.appType != appType) {
                QSqlQuery &touch = query("UPDATE devices SET last_seen_at = ?, app_type = ?, "
                                         "app_version = ? WHERE id = ?");
                touch.addBindValue(now);
                touch.addBindValue(nonNull(appType));
                touch.addBindValue(nonNull(appVersion));
                touch.addBindValue(device.id);
                if (exec(touch)) {
                    device.lastSeenAt = now;
                    device.appType = appType;
                    device.appVersion = appVersion;
                }
                touch.finish();
            }
            return device;
        }
        find.finish();

        Device device;
        device.deviceId = deviceId;
        device.macAddress = newMacAddress();
        device.deviceKey = newDeviceKey();
        device.appType = appType;
        device.appVersion = appVersion;
        device.createdAt = device.lastSeenAt = now;
        QSqlQuery &insert = query("INSERT INTO devices (device_id, mac_address, device_key, "
                                  "app_type, app_version, created_at, last_seen_at) VALUES (?, ?, "
                                  "?, ?, ?, ?, ?) RETURNING id");
        insert.addBindValue(nonNull(device.deviceId));
        insert.addBindValue(nonNull(device.macAddress));
        insert.addBindValue(nonNull(device.deviceKey));
        insert.addBindValue(nonNull(device.appType));
        insert.addBindValue(nonNull(device.appVersion));
        insert.addBindValue(device.createdAt);
        insert.addBindValue(device.lastSeenAt);
        if (exec(insert) && insert.next()) {
            device.id = insert.value(0).toLongLong();
            insert.finish();
            return device;
        }
        const bool clash = isUniqueViolation(insert);
        insert.finish();
        // A clash is another process registering the same device, or a drawn address or key
        // already taken: look again, and draw again.
        if (!clash)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Store::Record> Store::record(const QString &deviceId) {
    QSqlQuery &q = query("SELECT d.id, d.device_id, d.mac_address, d.device_key, d.app_type, "
                         "d.app_version, d.created_at, d.last_seen_at, p.id, p.name, p.url, "
                         "p.is_protected FROM devices d LEFT JOIN playlists p ON p.device_ref = "
                         "d.id WHERE d.device_id = ? ORDER BY p.position, p.id");
    q.addBindValue(nonNull(deviceId));
    if (!exec(q))
        return std::nullopt;
    Record record;
    while (q.next()) {
        if (!record.found) {
            record.found = true;
            record.device = readDevice(q);
        }
        if (!q.isNull(8))
            record.playlists.append({q.value(8).toLongLong(), q.value(9).toString(),
                                     q.value(10).toString(), q.value(11).toInt() != 0});
    }
    q.finish();
    return record;
}

std::optional<Store::Device> Store::deviceByLogin(const QString &macAddress,
                                                  const QString &deviceKey) {
    static const QByteArray select = QByteArray("SELECT ") + kDeviceColumns +
                                     " FROM devices WHERE mac_address = ? AND device_key = ?";
    QSqlQuery &q = query(select.constData());
    q.addBindValue(nonNull(macAddress));
    q.addBindValue(nonNull(deviceKey));
    if (!exec(q) || !q.next())
        return std::nullopt;
    Device device = readDevice(q);
    q.finish();
    return device;
}

std::optional<Store::Device> Store::deviceById(qint64 id) {
    static const QByteArray select =
        QByteArray("SELECT ") + kDeviceColumns + " FROM devices WHERE id = ?";
    QSqlQuery &q = query(select.constData());
    q.addBindValue(id);
    if (!exec(q) || !q.next())
        return std::nullopt;
    Device device = readDevice(q);
    q.finish();
    return device;
}

std::optional<QList<Store::Device>> Store::devices() {
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT d.id, d.device_id, d.mac_address, d.device_key, "
                               "d.app_type, d.app_version, d.created_at, d.last_seen_at, (SELECT "
                               "COUNT(*) FROM playlists p WHERE p.device_ref = d.id) FROM devices "
                               "d ORDER BY d.id")))
        return std::nullopt;
    QList<Device> list;
    while (q.next()) {
        Device device = readDevice(q);
        device.playlists = q.value(8).toInt();
        list.append(device);
    }
    return list;
}

std::optional<QList<Store::Playlist>> Store::playlists(qint64 device) {
    QSqlQuery &q = query("SELECT id, name, url, is_protected FROM playlists WHERE device_ref = ? "
                         "ORDER BY position, id");
    q.addBindValue(device);
    if (!exec(q))
        return std::nullopt;
    QList<Playlist> list;
    while (q.next())
        list.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                     q.value(3).toInt() != 0});
    q.finish();
    return list;
}

std::optional<Store::Playlist> Store::playlist(qint64 device, qint64 id) {
    QSqlQuery &q = query("SELECT id, name, url, is_protected FROM playlists WHERE device_ref = ? "
                         "AND id = ?");
    q.addBindValue(device);
    q.addBindValue(id);
    if (!exec(q) || !q.next())
        return std::nullopt;
    Playlist playlist{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                      q.value(3).toInt() != 0};
    q.finish();
    return playlist;
}

std::optional<qint64> Store::addPlaylist(qint64 device, const Playlist &playlist, qint64 now) {
    QSqlQuery &q = query("INSERT INTO playlists (device_ref, position, name, url, is_protected, "
                         "created_at) SELECT ?, COALESCE(MAX(position), 0) + 1, ?, ?, ?, ? FROM "
                         "playlists WHERE device_ref = ? RETURNING id");
    q.addBindValue(device);
    q.addBindValue(nonNull(playlist.name));
    q.addBindValue(nonNull(playlist.url));
    q.addBindValue(playlist.isProtected ? 1 : 0);
    q.addBindValue(now);
    q.addBindValue(device);
    if (!exec(q) || !q.next())
        return std::nullopt;
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    return id;
}

bool Store::updatePlaylist(qint64 device, const Playlist &playlist) {
    QSqlQuery &q = query("UPDATE playlists SET name = ?, url = ?, is_protected = ? WHERE id = ? "
                         "AND device_ref = ?");
    q.addBindValue(nonNull(playlist.name));
    q.addBindValue(nonNull(playlist.url));
    q.addBindValue(playlist.isProtected ? 1 : 0);
    q.addBindValue(playlist.id);
    q.addBindValue(device);
    return exec(q) && q.numRowsAffected() == 1;
}

bool Store::removePlaylist(qint64 device, qint64 id) {
    QSqlQuery &q = query("DELETE FROM playlists WHERE id = ? AND device_ref = ?");
    q.addBindValue(id);
    q.addBindValue(device);
    return exec(q) && q.numRowsAffected() == 1;
}

bool Store::movePlaylist(qint64 device, qint64 id, int delta) {
    if (!m_db.transaction())
        return false;
    QSqlQuery &list = query("SELECT id, position FROM playlists WHERE device_ref = ? ORDER BY "
                            "position, id");
    list.addBindValue(device);
    if (!exec(list)) {
        m_db.rollback();
        return false;
    }
    QList<std::pair<qint64, int>> order;
    while (list.next())
        order.append({list.value(0).toLongLong(), list.value(1).toInt()});
    list.finish();
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i)
        if (order[i].first == id)
            at = i;
    const qsizetype other = at + (delta < 0 ? -1 : 1);
    if (at < 0 || other < 0 || other >= order.size()) {
        m_db.rollback();
        return at >= 0; // already first or last: nothing to do
    }
    // Positions are rewritten in list order, so equal or missing positions cannot stall a move.
    std::swap(order[at], order[other]);
    QSqlQuery &set = query("UPDATE playlists SET position = ? WHERE id = ? AND device_ref = ?");
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (order[i].second == int(i + 1))
            continue;
        set.addBindValue(int(i + 1));
        set.addBindValue(order[i].first);
        set.addBindValue(device);
        if (!exec(set)) {
            m_db.rollback();
            return false;
        }
    }
    return m_db.commit();
}

bool Store::createSession(const QByteArray &tokenHash, qint64 device, qint64 expiresAt) {
    QSqlQuery &q =
        query("INSERT INTO sessions (token_hash, device_ref, expires_at) VALUES (?, ?, ?)");
    q.addBindValue(QString::fromLatin1(tokenHash));
    q.addBindValue(device);
    q.addBindValue(expiresAt);
    return exec(q);
}

std::optional<qint64> Store::sessionDevice(const QByteArray &tokenHash, qint64 now) {
    QSqlQuery &q = query("SELECT device_ref FROM sessions WHERE token_hash = ? AND expires_at > ?");
    q.addBindValue(QString::fromLatin1(tokenHash));
    q.addBindValue(now);
    if (!exec(q) || !q.next())
        return std::nullopt;
    const qint64 device = q.value(0).toLongLong();
    q.finish();
    return device;
}

bool Store::deleteSession(const QByteArray &tokenHash) {
    QSqlQuery &q = query("DELETE FROM sessions WHERE token_hash = ?");
    q.addBindValue(QString::fromLatin1(tokenHash));
    QSqlQuery &tokens = query("DELETE FROM form_tokens WHERE session_hash = ?");
    tokens.addBindValue(QString::fromLatin1(tokenHash));
    return exec(q) && exec(tokens);
}

bool Store::addFormToken(const QByteArray &tokenHash, const QByteArray &sessionHash,
                         qint64 expiresAt, qint64 now) {
    QSqlQuery &q =
        query("INSERT INTO form_tokens (token_hash, session_hash, expires_at) VALUES (?, ?, ?)");
    q.addBindValue(QString::fromLatin1(tokenHash));
    q.addBindValue(QString::fromLatin1(sessionHash));
    q.addBindValue(expiresAt);
    if (!exec(q))
        return false;
    // Every page of a session makes one: keep the new one and the newest others.
    QSqlQuery &trim = query(
        "DELETE FROM form_tokens WHERE session_hash = ? AND token_hash <> ? AND (expires_at <= ? "
        "OR token_hash NOT IN (SELECT token_hash FROM form_tokens WHERE session_hash = ? AND "
        "token_hash <> ? ORDER BY expires_at DESC LIMIT ?))");
    trim.addBindValue(QString::fromLatin1(sessionHash));
    trim.addBindValue(QString::fromLatin1(tokenHash));
    trim.addBindValue(now);
    trim.addBindValue(QString::fromLatin1(sessionHash));
    trim.addBindValue(QString::fromLatin1(tokenHash));
    trim.addBindValue(kMaxFormTokens - 1);
    return exec(trim);
}

int Store::formTokenCount() {
    QSqlQuery &q = query("SELECT COUNT(*) FROM form_tokens");
    if (!exec(q) || !q.next())
        return -1;
    const int count = q.value(0).toInt();
    q.finish();
    return count;
}

bool Store::takeFormToken(const QByteArray &tokenHash, const QByteArray &sessionHash, qint64 now) {
    QSqlQuery &q = query("DELETE FROM form_tokens WHERE token_hash = ? AND session_hash = ? AND "
                         "expires_at > ?");
    q.addBindValue(QString::fromLatin1(tokenHash));
    q.addBindValue(QString::fromLatin1(sessionHash));
    q.addBindValue(now);
    return exec(q) && q.numRowsAffected() == 1;
}

void Store::pruneExpired(qint64 now) {
    for (const char *sql : {"DELETE FROM sessions WHERE expires_at <= ?",
                            "DELETE FROM form_tokens WHERE expires_at <= ?"}) {
        QSqlQuery &q = query(sql);
        q.addBindValue(now);
        exec(q);
    }
}

std::optional<QJsonObject> Store::exportAll() {
    const auto list = devices();
    if (!list)
        return std::nullopt;
    QJsonArray devicesJson;
    for (const Device &device : *list) {
        const auto items = playlists(device.id);
        if (!items)
            return std::nullopt;
        QJsonArray playlistsJson;
        for (const Playlist &playlist : *items)
            playlistsJson.append(QJsonObject{{"id", playlist.id},
                                             {"name", playlist.name},
                                             {"url", playlist.url},
                                             {"is_protected", playlist.isProtected}});
        devicesJson.append(QJsonObject{{"id", device.id},
                                       {"device_id", device.deviceId},
                                       {"mac_address", device.macAddress},
                                       {"device_key", device.deviceKey},
                                       {"app_type", device.appType},
                                       {"app_version", device.appVersion},
                                       {"created_at", device.createdAt},
                                       {"last_seen_at", device.lastSeenAt},
                                       {"playlists", playlistsJson}});
    }
    return QJsonObject{
        {"format", "quorvel-service"}, {"schema", kSchemaVersion}, {"devices", devicesJson}};
}

bool Store::importAll(const QJsonObject &data, QString *error) {
    if (data.value(QLatin1String("format")).toString() != QLatin1String("quorvel-service") ||
        !data.value(QLatin1String("devices")).isArray()) {
        *error = QStringLiteral("not an export of this service");
        return false;
    }
    const auto existing = devices();
    if (!existing) {
        *error = describe(m_db.lastError());
        return false;
    }
    if (!existing->isEmpty()) {
        *error = QStringLiteral("the database already holds %1 devices; import only into an "
                                "empty one")
                     .arg(existing->size());
        return false;
    }
    if (!m_db.transaction()) {
        *error = describe(m_db.lastError());
        return false;
    }
    // Prepared once: an import may hold tens of thousands of rows.
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("INSERT INTO devices (id, device_id, mac_address, device_key, app_type, "
                       "app_version, created_at, last_seen_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery item(m_db);
    item.prepare(QStringLiteral("INSERT INTO playlists (id, device_ref, position, name, url, "
                                "is_protected, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    const auto fail = [&](const QString &why) {
        *error = why;
        m_db.rollback();
        return false;
    };
    const auto text = [](const QJsonObject &object, const char *key) {
        return object.value(QLatin1String(key)).toString();
    };
    for (const QJsonValue &value : data.value(QLatin1String("devices")).toArray()) {
        const QJsonObject device = value.toObject();
        const qint64 id = device.value(QLatin1String("id")).toInteger();
        if (id <= 0 || text(device, "device_id").isEmpty() ||
            text(device, "mac_address").isEmpty() || text(device, "device_key").isEmpty())
            return fail(QStringLiteral("a device without id, device_id, mac_address or "
                                       "device_key"));
        q.addBindValue(id);
        q.addBindValue(nonNull(text(device, "device_id")));
        q.addBindValue(nonNull(text(device, "mac_address")));
        q.addBindValue(nonNull(text(device, "device_key")));
        q.addBindValue(nonNull(text(device, "app_type")));
        q.addBindValue(nonNull(text(device, "app_version")));
        q.addBindValue(device.value(QLatin1String("created_at")).toInteger());
        q.addBindValue(device.value(QLatin1String("last_seen_at")).toInteger());
        if (!q.exec())
            return fail(describe(q.lastError()));
        int position = 0;
        for (const QJsonValue &entry : device.value(QLatin1String("playlists")).toArray()) {
            const QJsonObject playlist = entry.toObject();
            const qint64 playlistId = playlist.value(QLatin1String("id")).toInteger();
            if (playlistId <= 0 || text(playlist, "url").isEmpty())
                return fail(QStringLiteral("a playlist without id or url"));
            item.addBindValue(playlistId);
            item.addBindValue(id);
            item.addBindValue(++position);
            item.addBindValue(nonNull(text(playlist, "name")));
            item.addBindValue(nonNull(text(playlist, "url")));
            item.addBindValue(playlist.value(QLatin1String("is_protected")).toBool() ? 1 : 0);
            item.addBindValue(device.value(QLatin1String("created_at")).toInteger());
            if (!item.exec())
                return fail(describe(item.lastError()));
        }
    }
    // Identity columns count on from the imported ids.
    QSqlQuery sequence(m_db);
    if (m_postgres)
        for (const char *table : {"devices", "playlists"})
            if (!sequence.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), "
                                              "(SELECT COALESCE(MAX(id), 0) + 1 FROM %1), false)")
                                   .arg(QLatin1String(table))))
                return fail(describe(sequence.lastError()));
    if (!m_db.commit())
        return fail(describe(m_db.lastError()));
    return true;
}
