#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

// The time zones of the servers behind an M3U list's catch-up entries, as their player API
// tells them, by origin (scheme://host:port). Catch-up addresses of such servers are written
// in the server's wall-clock time. Lives for the session: a server is asked once.
class ServerZones {
public:
    static ServerZones &instance();

    // True the first time an origin is named: the caller asks that server, nobody after it.
    bool claim(const QString &origin);
    void learn(const QString &origin, const QTimeZone &zone);
    std::optional<QTimeZone> zone(const QString &origin) const;
    // Seconds the origin's clock is ahead of UTC at `utcSeconds`; 0 for a server not known.
    qint64 offsetAt(const QString &origin, qint64 utcSeconds) const;
    void clear();

private:
    QHash<QString, QTimeZone> m_zones;
    QSet<QString> m_claimed;
};
