/*
 * Session-wide registry keyed by exact origin string. claim lets only the first caller ask a
 * server, learn stores a valid zone, and offsetAt gives that zone's offset from UTC at a moment,
 * or 0 when the zone is unknown.
 */
#include "server_zones.h"

#include <QDateTime>

ServerZones &ServerZones::instance() {
    static ServerZones zones;
    return zones;
}

bool ServerZones::claim(const QString &origin) {
    if (m_claimed.contains(origin))
        return false;
    m_claimed.insert(origin);
    return true;
}

void ServerZones::learn(const QString &origin, const QTimeZone &zone) {
    // An invalid zone is dropped, leaving the origin claimed but unknown.
    if (zone.isValid())
        m_zones.insert(origin, zone);
}

std::optional<QTimeZone> ServerZones::zone(const QString &origin) const {
    const auto it = m_zones.constFind(origin);
    return it == m_zones.constEnd() ? std::nullopt : std::optional<QTimeZone>(*it);
}

qint64 ServerZones::offsetAt(const QString &origin, qint64 utcSeconds) const {
    const auto it = m_zones.constFind(origin);
    if (it == m_zones.constEnd())
        return 0;
    return it->offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::utc()));
}

void ServerZones::clear() {
    m_zones.clear();
    m_claimed.clear();
}
